/*
 * Adds pictures to one worksheet of an xlsx package and reports where the existing ones lie.
 * Adding and listing both start from DrawingPart, which follows the sheet's relationships to the
 * drawing and, only when adding, makes a missing one. XML parts are parsed into local trees,
 * changed and stored back as text. The <drawing> reference is different: it goes into the caller's
 * worksheet tree, which nothing here stores, so whoever holds that tree has to write it to the
 * package afterwards.
 */
#include "kiosk/tickets/XlsxDrawing.h"

#include <cmath>
#include <cstring>

namespace velmar {

namespace {

// An inch is 914400 EMU and 72 points, so 914400 / 72 = 12700.
constexpr double kEmuPerPoint = 12700.0;

}  // namespace

// The package, the geometry and the document behind the worksheet node are only referred to, so
// they must outlive this object.
XlsxDrawing::XlsxDrawing(XlsxPackage& package, std::string sheetPart, pugi::xml_node worksheet,
                         const SheetGeometry& geometry)
    : package_(package),
      sheetPart_(std::move(sheetPart)),
      worksheet_(worksheet),
      geometry_(geometry) {}

// The sheet's drawing part, created with its relationship when the sheet has none.
std::string XlsxDrawing::DrawingPart(bool create) const {
  std::string relsPath = RelsPathOf(sheetPart_);
  pugi::xml_document rels;
  if (package_.Load(relsPath, rels)) {
    // The first drawing relationship wins. Its target is relative to the sheet's folder:
    // "../drawings/drawing1.xml" beside "xl/worksheets/sheet1.xml" becomes
    // "xl/drawings/drawing1.xml".
    for (auto r : rels.child("Relationships").children("Relationship"))
      if (std::string(r.attribute("Type").value()) == kRelDrawing)
        return ResolveTarget(sheetPart_, r.attribute("Target").value());
  }
  // Pictures stops here, so listing never changes the package; the empty name means the sheet has
  // no drawing.
  if (!create) return "";
  if (!rels.child("Relationships")) {
    rels.reset();
    auto root = rels.append_child("Relationships");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
  }
  std::string drawing = package_.UniqueName("xl/drawings/drawing", "xml");
  // This id ties the relationship to the r:id of the <drawing> element below; the two must stay
  // equal.
  std::string id = "rIdVelmarDrawing";
  auto rel = rels.child("Relationships").append_child("Relationship");
  rel.append_attribute("Id") = id.c_str();
  rel.append_attribute("Type") = kRelDrawing;
  rel.append_attribute("Target") = RelativeTarget(sheetPart_, drawing).c_str();
  package_.SetPart(relsPath, XmlText(rels));
  package_.SetPart(
      drawing,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<xdr:wsDr "
      "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>");
  package_.EnsureContentType(drawing, "application/vnd.openxmlformats-officedocument.drawing+xml");
  // <drawing> belongs after the page set-up elements and before the legacy parts.
  auto root = worksheet_;
  static const char* after[] = {"legacyDrawing",   "legacyDrawingHF", "drawingHF",
                                "picture",         "oleObjects",      "controls",
                                "webPublishItems", "tableParts",      "extLst"};
  // The worksheet schema fixes the order of child elements, so this looks for the first child, in
  // document order, that has to follow <drawing>.
  pugi::xml_node before;
  for (auto child : root.children()) {
    for (const char* name : after)
      if (std::strcmp(child.name(), name) == 0) before = child;
    if (before) break;
  }
  auto d = before ? root.insert_child_before("drawing", before) : root.append_child("drawing");
  // Without this declaration the r: prefix of the id attribute would be unbound.
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kNsRel;
  d.append_attribute("r:id") = id.c_str();
  return drawing;
}

// Gives the anchor's rectangle in points from the sheet's top left corner. pugixml reads absent
// elements and attributes as 0, so an incomplete anchor yields zeros and no error.
PtRect XlsxDrawing::AnchorRect(pugi::xml_node anchor) const {
  auto at = [&](pugi::xml_node m) {
    // Anchors count cells from 0, the geometry from 1: xdr:col 2 with colOff 63500 is the left
    // edge of column 3 plus 5 points.
    int col = m.child("xdr:col").text().as_int() + 1;
    int row = m.child("xdr:row").text().as_int() + 1;
    double x = geometry_.ColLeft(col) + m.child("xdr:colOff").text().as_llong() / kEmuPerPoint;
    double y = geometry_.RowTop(row) + m.child("xdr:rowOff").text().as_llong() / kEmuPerPoint;
    return std::make_pair(x, y);
  };
  PtRect r;
  std::string kind = anchor.name();
  if (kind == "xdr:absoluteAnchor") {
    r.left = anchor.child("xdr:pos").attribute("x").as_llong() / kEmuPerPoint;
    r.top = anchor.child("xdr:pos").attribute("y").as_llong() / kEmuPerPoint;
  } else {
    auto [x, y] = at(anchor.child("xdr:from"));
    r.left = x;
    r.top = y;
  }
  // A two-cell anchor has its size only as the distance between its corners, so it follows column
  // widths and row heights; the other kinds state it in xdr:ext.
  if (kind == "xdr:twoCellAnchor") {
    auto [x2, y2] = at(anchor.child("xdr:to"));
    r.width = x2 - r.left;
    r.height = y2 - r.top;
  } else {
    r.width = anchor.child("xdr:ext").attribute("cx").as_llong() / kEmuPerPoint;
    r.height = anchor.child("xdr:ext").attribute("cy").as_llong() / kEmuPerPoint;
  }
  return r;
}

// Stores the image, links it from the drawing's relationships and appends an anchor that refers to
// it. The only failure is a drawing that cannot be loaded, found before the image is stored.
bool XlsxDrawing::AddPicture(const std::string& bytes, const ImageKind& kind, const PtRect& at,
                             std::string& error) {
  std::string drawing = DrawingPart(true);
  pugi::xml_document dr, drRels;
  if (!package_.Load(drawing, dr)) {
    error = "cannot read the sheet's drawing";
    return false;
  }
  std::string drRelsPath = RelsPathOf(drawing);
  if (!package_.Load(drRelsPath, drRels)) {
    drRels.reset();
    drRels.append_child("Relationships").append_attribute("xmlns") =
        "http://schemas.openxmlformats.org/package/2006/relationships";
  }
  std::string media = package_.UniqueName("xl/media/velmar", kind.ext);
  package_.SetPart(media, bytes);
  package_.EnsureDefaultType(kind.ext, kind.contentType);
  // Numbering follows the count of relationships: with two present the new id is rIdVelmarPic3.
  int relNo = 1;
  for (auto r : drRels.child("Relationships").children("Relationship")) (void)r, ++relNo;
  std::string relId = "rIdVelmarPic" + std::to_string(relNo);
  auto rel = drRels.child("Relationships").append_child("Relationship");
  rel.append_attribute("Id") = relId.c_str();
  rel.append_attribute("Type") = kRelImage;
  rel.append_attribute("Target") = RelativeTarget(drawing, media).c_str();

  pugi::xml_node root = dr.child("xdr:wsDr");
  // In an empty drawing this stays 1, giving the picture id 2 and the name "Picture 1"; with one
  // anchor present they are 3 and "Picture 2".
  int shapeId = 1;
  for (auto a : root.children()) (void)a, ++shapeId;
  auto [col, colOff] = geometry_.ColAt(at.left);
  auto [row, rowOff] = geometry_.RowAt(at.top);
  // EMU are whole numbers, so the value is rounded before it becomes text: 10.5 points give
  // 133350.
  auto emu = [](double pt) { return std::to_string(std::llround(pt * kEmuPerPoint)); };
  // A one-cell anchor fixes the corner to a cell and states the size itself, so later changes to
  // column widths do not stretch the picture.
  auto anchor = root.append_child("xdr:oneCellAnchor");
  auto from = anchor.append_child("xdr:from");
  from.append_child("xdr:col").text().set(col - 1);
  from.append_child("xdr:colOff").text().set(emu(colOff).c_str());
  from.append_child("xdr:row").text().set(row - 1);
  from.append_child("xdr:rowOff").text().set(emu(rowOff).c_str());
  auto ext = anchor.append_child("xdr:ext");
  ext.append_attribute("cx") = emu(at.width).c_str();
  ext.append_attribute("cy") = emu(at.height).c_str();
  auto pic = anchor.append_child("xdr:pic");
  auto nv = pic.append_child("xdr:nvPicPr");
  auto cnv = nv.append_child("xdr:cNvPr");
  cnv.append_attribute("id") = shapeId + 1;
  cnv.append_attribute("name") = ("Picture " + std::to_string(shapeId)).c_str();
  // Aspect lock off: the printers size pictures freely.
  nv.append_child("xdr:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") =
      "0";
  auto fill = pic.append_child("xdr:blipFill");
  auto blip = fill.append_child("a:blip");
  // Declared on the element itself, because the root DrawingPart writes binds only xdr and a.
  blip.append_attribute("xmlns:r") = kNsRel;
  blip.append_attribute("r:embed") = relId.c_str();
  fill.append_child("a:stretch").append_child("a:fillRect");
  auto sp = pic.append_child("xdr:spPr");
  auto xfrm = sp.append_child("a:xfrm");
  auto off = xfrm.append_child("a:off");
  off.append_attribute("x") = emu(at.left).c_str();
  off.append_attribute("y") = emu(at.top).c_str();
  auto xext = xfrm.append_child("a:ext");
  xext.append_attribute("cx") = emu(at.width).c_str();
  xext.append_attribute("cy") = emu(at.height).c_str();
  auto geom = sp.append_child("a:prstGeom");
  geom.append_attribute("prst") = "rect";
  geom.append_child("a:avLst");
  anchor.append_child("xdr:clientData");
  // Both trees are stored together at the end: the anchor's r:embed means nothing without the
  // relationship of the same id.
  package_.SetPart(drawing, XmlText(dr));
  package_.SetPart(drRelsPath, XmlText(drRels));
  return true;
}

// Returns rectangles in document order. A drawing that cannot be loaded gives the same empty list
// as a sheet without one.
std::vector<PtRect> XlsxDrawing::Pictures() const {
  std::vector<PtRect> out;
  std::string drawing = DrawingPart(false);
  pugi::xml_document dr;
  if (drawing.empty() || !package_.Load(drawing, dr)) return out;
  for (auto a : dr.child("xdr:wsDr").children()) {
    // Only a picture directly inside its anchor counts; charts, shapes and pictures within groups
    // are passed over.
    if (!a.child("xdr:pic")) continue;
    out.push_back(AnchorRect(a));
  }
  return out;
}

}  // namespace velmar
