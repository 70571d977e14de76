// Reading the library's diagnostic log back as records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vz {

struct LogRecord {
  uint32_t code = 0;  // 0 for an information record
  std::string text;   // the record's text as logged (may end in "\r\n")
  bool operator==(const LogRecord &other) const { return code == other.code && text == other.text; }
};

// Splits a log into records. Each record is a time line "hh:mm:ss.mmm" and the
// message: "ERROR <hex>:" and the text, or the text alone. Banner lines are
// skipped. A malformed log adds a record with code 0xFFFFFFFF naming the fault.
std::vector<LogRecord> parseLog(const std::string &log);

// The records of a log file (none when it does not exist).
std::vector<LogRecord> readLog(const std::string &path);

// "code:text" lines for readable failure output.
std::string describe(const std::vector<LogRecord> &records);

// The session banner written when an append-mode log starts.
extern const char kSessionBanner[];

}  // namespace vz
