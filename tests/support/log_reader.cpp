/*
 * Turns the library's log text into records. parseLog splits the text at CRLF and skips the
 * banner. It then reads each record as a time line, an optional "ERROR <hex>:" line, and text
 * lines up to the next time line. readLog feeds it a file, and describe prints records one per
 * line for failure output.
 */
#include "log_reader.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "stage.h"

namespace vz {

const char kSessionBanner[] =
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n"
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";

static bool isTimeLine(const std::string &line) {
  static const char shape[] = "dd:dd:dd.ddd";
  if (line.size() != sizeof shape - 1) return false;
  for (size_t i = 0; i < line.size(); i++) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  }
  return true;
}

std::vector<LogRecord> parseLog(const std::string &log) {
  // Lines end in "\r\n"; a bare "\n" is a fault of its own.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find("\r\n", start);
    if (end == std::string::npos) {
      // A last line without CRLF keeps a marker, so it cannot match an expected text by accident.
      lines.push_back(log.substr(start) + "<missing CRLF>");
      break;
    }
    lines.push_back(log.substr(start, end - start));
    start = end + 2;
  }
  std::vector<LogRecord> records;
  size_t i = 0;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '~') i++;
  while (i < lines.size()) {
    if (!isTimeLine(lines[i])) {
      // Parsing stops at the first line where a time line should be, keeping the records read so
      // far plus this one.
      records.push_back({0xFFFFFFFFu, "expected a time line, found: " + lines[i]});
      return records;
    }
    i++;
    LogRecord record;
    const std::string &first = i < lines.size() ? lines[i] : std::string();
    // size > 7 requires at least one digit: "ERROR 1F:" has size 9, substr(6, 2) is "1F", and the
    // code is 0x1F.
    if (first.rfind("ERROR ", 0) == 0 && first.size() > 7 && first.back() == ':') {
      record.code = static_cast<uint32_t>(std::strtoul(first.substr(6, first.size() - 7).c_str(), nullptr, 16));
      i++;
    }
    record.text = i < lines.size() ? lines[i] : std::string();
    i++;
    // Texts that end in a line break of their own leave empty lines behind.
    while (i < lines.size() && !isTimeLine(lines[i])) {
      // Continuation lines are rejoined with CRLF, so the empty line left by a text's own break
      // comes back as a trailing "\r\n".
      record.text += "\r\n" + lines[i];
      i++;
    }
    records.push_back(record);
  }
  return records;
}

std::vector<LogRecord> readLog(const std::string &path) {
  if (!fileExists(path)) return {};
  return parseLog(readFile(path));
}

std::string describe(const std::vector<LogRecord> &records) {
  std::ostringstream out;
  for (const auto &record : records) {
    std::string text;
    // CR and LF are escaped so each record stays on one output line.
    for (char c : record.text) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    out << std::hex << record.code << ":" << text << "\n";
  }
  return out.str();
}

}  // namespace vz
