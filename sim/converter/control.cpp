// control.cpp - the converter's scripted faults and call trace (control.h),
// and the exported ConverterControl that sets them.
#include "control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kavricnv_errors.h"
#include "vendor_api.h"

namespace kcnv {
namespace control {

// Written only by updateActive, under the state mutex, after each accepted command; a relaxed
// store suffices because readers take it as a hint and then lock the mutex.
std::atomic<bool> active{false};

namespace {

struct Fault {
  int32_t code = 0;
  // Always fires on every call and ignores n; Nth fires only when calls equals n; From fires when
  // calls is n or more.
  enum Mode { Always, Nth, From } mode = Always;
  uint32_t n = 0;      // nth / from: 1-based call count from when it was set
  uint32_t calls = 0;  // calls of the entry point since it was set
};

// Lives until the process ends: calls may come from any thread at any time.
struct State {
  std::mutex mutex;
  std::map<std::string, Fault> faults;
  bool tracing = false;
  std::vector<std::string> trace;
};

State &state() {
  // Allocated once and never deleted, so calls made while static objects are being destroyed still
  // find the state.
  static State *s = new State;
  return *s;
}

void updateActive(State &s) { active.store(s.tracing || !s.faults.empty(), std::memory_order_relaxed); }

bool isEntryPoint(const std::string &name) {
#define KCNV_NAME(n, bytes, params, args) #n,
  static const char *const names[] = {KAVRI_CONVERTER_ENTRY_POINTS(KCNV_NAME, KCNV_NAME)};
#undef KCNV_NAME
  for (const char *known : names)
    if (name == known) return true;
  return false;
}

bool parseNumber(const std::string &word, long long &value) {
  char *end = nullptr;
  // Base 0 accepts decimal, "0x" hex and leading-zero octal; an empty word or any trailing
  // character is refused.
  value = std::strtoll(word.c_str(), &end, 0);
  return !word.empty() && end != nullptr && *end == '\0';
}

int32_t command(const std::vector<std::string> &w, std::string &reply) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (w.size() >= 3 && w[0] == "fault" && isEntryPoint(w[1])) {
    Fault fault;
    long long code = 0, n = 0;
    if (!parseNumber(w[2], code)) return KCNV_E_ARGUMENT;
    // Going through uint32_t keeps the bit pattern, so "0x80000001" becomes the negative int32_t
    // with those bits.
    fault.code = static_cast<int32_t>(static_cast<uint32_t>(code));
    // A count of zero, a negative count or a bad keyword falls through to the size check and is
    // refused.
    if (w.size() == 5 && (w[3] == "nth" || w[3] == "from") && parseNumber(w[4], n) && n > 0) {
      fault.mode = w[3] == "nth" ? Fault::Nth : Fault::From;
      fault.n = static_cast<uint32_t>(n);
    } else if (w.size() != 3) {
      return KCNV_E_ARGUMENT;
    }
    // Replaces any earlier fault for that entry point, so its call count starts again from zero.
    s.faults[w[1]] = fault;
  } else if (w.size() == 1 && w[0] == "clear-faults") {
    s.faults.clear();
  } else if (w.size() == 2 && w[0] == "trace" && (w[1] == "on" || w[1] == "off")) {
    s.tracing = w[1] == "on";
  } else if (w.size() == 2 && w[0] == "trace" && w[1] == "clear") {
    s.trace.clear();
  } else if (w.size() == 2 && w[0] == "trace" && w[1] == "get") {
    // The trace is returned as-is, one line each, not "ok"; an empty trace gives an empty reply.
    for (const std::string &line : s.trace) reply += line + "\n";
    updateActive(s);
    return 0;
  } else {
    return KCNV_E_ARGUMENT;
  }
  updateActive(s);
  reply = "ok";
  return 0;
}

}  // namespace

std::optional<int32_t> TakeFault(const char *entryPoint) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto found = s.faults.find(entryPoint);
  if (found == s.faults.end()) return std::nullopt;
  Fault &fault = found->second;
  // Every call is counted, fired or not; with Nth and n = 2, call 2 returns the code and calls 1,
  // 3, 4 and so on return nothing, while the fault stays set.
  const uint32_t call = ++fault.calls;
  if (fault.mode == Fault::Always || (fault.mode == Fault::Nth && call == fault.n) ||
      (fault.mode == Fault::From && call >= fault.n))
    return fault.code;
  return std::nullopt;
}

void Trace(const char *entryPoint, int32_t result) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.tracing) return;
  char line[96];
  std::snprintf(line, sizeof line, "%s -> 0x%08X", entryPoint, static_cast<unsigned>(result));
  s.trace.push_back(line);
}

}  // namespace control
}  // namespace kcnv

#if defined(_WIN32)
#define KCNV_CONTROL_EXPORT
#else
#define KCNV_CONTROL_EXPORT __attribute__((visibility("default")))
#endif

// Test control, see control.h. Not an entry point: neither traced nor faulted.
extern "C" KCNV_CONTROL_EXPORT int32_t KAVRI_CALL ConverterControl(const char *text, char *reply, uint32_t replySize) {
  std::string answer;
  int32_t result = KCNV_E_ARGUMENT;
  if (text != nullptr) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    result = kcnv::control::command(words, answer);
    // Any refused command, including a malformed fault, gets this same text.
    if (result != 0) answer = "error: unknown command";
  }
  if (reply != nullptr && replySize > 0) {
    // Copies at most replySize - 1 bytes and always ends with a null; with replySize 3, "ok" fits
    // exactly, and with replySize 0 nothing is written.
    const size_t length = answer.size() < replySize - 1 ? answer.size() : replySize - 1;
    std::memcpy(reply, answer.data(), length);
    reply[length] = '\0';
  }
  return result;
}
