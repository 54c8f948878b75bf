#pragma once
// config.ini of the scale service: sections, a DEFAULT section every other
// section falls back to, %(name)s and ${NAME} in values, continuation lines.
#include <map>
#include <optional>
#include <string>

namespace velmar {

class ConfigFile {
 public:
  // Parses the whole text; nullopt and a reason when any line is unreadable.
  static std::optional<ConfigFile> Parse(const std::string& text, std::string& error);

  bool HasSection(const std::string& section) const;
  // Whether the key stands in the section or in DEFAULT.
  bool HasKey(const std::string& section, const std::string& key) const;
  // The expanded value; nullopt when missing or when its expansion fails
  // (more than 200 references, or a value beyond 64 KiB).
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  // Why the first value asked for that could not be expanded failed, with
  // its key; empty while every value asked for could be.
  const std::string& Problem() const { return problem_; }
  std::string Text(const std::string& section, const std::string& key) const;
  int Int(const std::string& section, const std::string& key) const;
  bool Bool(const std::string& section, const std::string& key) const;

 private:
  const std::string* Raw(const std::string& section, const std::string& key) const;
  std::optional<std::string> Refuse(const std::string& section, const std::string& key,
                                    const std::string& why) const;
  std::map<std::string, std::map<std::string, std::string>> sections_;
  mutable std::string problem_;
};

}  // namespace velmar
