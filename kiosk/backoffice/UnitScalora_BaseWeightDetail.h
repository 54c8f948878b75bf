#pragma once
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace velmar {

class UnitScalora;

// One goods line of the own back office's delivery data. Values are kept as
// the reply writes them (numbers as their text).
struct TSCBaseWeightDetail {
  int result = -1;
  std::string message;
  std::string id;
  std::string arriveNo;
  std::string carNo;
  std::string carNoLike;
  std::string arriveType;
  std::string carType;
  std::string shipNo;
  std::string deliverLabel;
  std::string goodsNo;
  std::string goodsName;
  std::string goodsName2;
  std::string goodsModel;
  std::string goodsModel2;
  std::string goodsUnit;
  std::string goodsClass;
  std::string goodsClass2;
  std::string steelGrade;
  std::string qrCode;
  std::string batch;
  std::string weight;
  std::string richardWeight;
  std::string quantity;
  std::string price;
  std::string taxRate;
  std::string amount;
  std::string orderNo;
  std::string orderTime;
  std::string customerNo;
  std::string customerName;
  std::string supplierNo;
  std::string supplierName;
  std::string outOrderNo;
  std::string outWarehouseNo;
  std::string outWarehouseName;
  std::string outDeliverNo;
  std::string outDeliverName;
  std::string outDeliverTime;
  std::string inOrderNo;
  std::string inWarehouseNo;
  std::string inWarehouseName;
  std::string inDeliverNo;
  std::string inDeliverName;
  std::string inDeliverTime;
  std::string createTime;
  std::string updateTime;
  std::string ts;
  std::string deliverGuid;
};

// Visits the keyed text fields (message excluded) with their JSON keys.
template <class Rec, class F>
void ForEachTextField(Rec& r, F&& f)
  requires std::is_same_v<std::remove_const_t<Rec>, TSCBaseWeightDetail>
{
  f("id", r.id);
  f("arriveNo", r.arriveNo);
  f("carNo", r.carNo);
  f("carNoLike", r.carNoLike);
  f("arriveType", r.arriveType);
  f("carType", r.carType);
  f("shipNo", r.shipNo);
  f("deliverLabel", r.deliverLabel);
  f("goodsNo", r.goodsNo);
  f("goodsName", r.goodsName);
  f("goodsName2", r.goodsName2);
  f("goodsModel", r.goodsModel);
  f("goodsModel2", r.goodsModel2);
  f("goodsUnit", r.goodsUnit);
  f("goodsClass", r.goodsClass);
  f("goodsClass2", r.goodsClass2);
  f("steelGrade", r.steelGrade);
  f("qrCode", r.qrCode);
  f("batch", r.batch);
  f("weight", r.weight);
  f("richardWeight", r.richardWeight);
  f("quantity", r.quantity);
  f("price", r.price);
  f("taxRate", r.taxRate);
  f("amount", r.amount);
  f("orderNo", r.orderNo);
  f("orderTime", r.orderTime);
  f("customerNo", r.customerNo);
  f("customerName", r.customerName);
  f("supplierNo", r.supplierNo);
  f("supplierName", r.supplierName);
  f("outOrderNo", r.outOrderNo);
  f("outWarehouseNo", r.outWarehouseNo);
  f("outWarehouseName", r.outWarehouseName);
  f("outDeliverNo", r.outDeliverNo);
  f("outDeliverName", r.outDeliverName);
  f("outDeliverTime", r.outDeliverTime);
  f("inOrderNo", r.inOrderNo);
  f("inWarehouseNo", r.inWarehouseNo);
  f("inWarehouseName", r.inWarehouseName);
  f("inDeliverNo", r.inDeliverNo);
  f("inDeliverName", r.inDeliverName);
  f("inDeliverTime", r.inDeliverTime);
  f("createTime", r.createTime);
  f("updateTime", r.updateTime);
  f("ts", r.ts);
  f("deliverGuid", r.deliverGuid);
}

// Copies every keyed field but carNoLike from the object (missing keys give
// empty texts); false when item is not an object.
bool BaseWeightDetailFromJson(TSCBaseWeightDetail& r, const nlohmann::json& item);
bool BaseWeightDetailFromJson(TSCBaseWeightDetail& r, const nlohmann::ordered_json& item);

// The raw goods-line query; reply is the given-back text.
void GetBaseWeightDetailPage(UnitScalora& bo, TSCBaseWeightDetail& filter, int pageNum,
                             int pageSize, std::string& reply);

// The first goods line of r.arriveNo and r.carNo; reply holds the whole page
// reply when a line was found (so callers can read the other lines). A
// failed query leaves r.result at -1 and a message for the driver: the back
// office's own reason, or the connection's words for a query that failed on
// the way or came back without lines (its cause goes to the error log).
void LoadBaseWeightDetail(UnitScalora& bo, TSCBaseWeightDetail& r, std::string& reply);

}  // namespace velmar
