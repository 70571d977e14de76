// call_program.h - the fuzzer's input format, shared by the harness
// (calls_fuzzer.cpp) and the seed writer (seed_corpus.cpp).
//
// An input is a program of operations. Each starts with one byte: its low
// four bits choose the operation (modulo their number), bit 4 runs a library
// call on a thread with a 64 KiB stack. The operation's arguments follow,
// read byte by byte; an input that ends early reads zeros. calls_fuzzer.cpp
// says what each operation reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

enum Operation : uint8_t {
  INIT_CAMERA,
  SET_UP_CAMERA,   // settings array
  RUN_COC,
  STOP_COC,
  RELEASE_CAMERA,
  ACQUIRE,         // pixel array, fill, newFrame
  ACQUIRE_8,       // likewise
  ACQUIRE_RGB,     // likewise
  AUTO_MIN_MAX,    // useAreaThreshold, region array
  WHITE_BALANCE,   // region array
  QRY_CAM_RAM,
  LOAD_CAM_RAM,    // segment, image number, pixel array, fill
  SCRIPT_FAULT,    // entry point, code, always / nth n / from n
  SIM_OPTION,      // a simulator control: model, delivery, triggers, faults cleared
  OPERATION_COUNT
};
constexpr uint8_t OPERATION_BITS = 0x0F;
constexpr uint8_t SMALL_STACK_BIT = 0x10;

// An argument byte from this one up is followed by any 32-bit value (little
// endian) instead of standing for a plausible one.
constexpr uint8_t RAW_VALUE = 0xF8;

// Array kinds (the first byte of an array argument, modulo 8).
enum ArrayKind : uint8_t {
  NULL_ARRAY = 0,
  EMPTY_ARRAY = 1,
  IMAGE_SIZED = 2,        // also 3 and 4
  ONE_SHORT = 5,
  LONGER = 6,             // then a byte: 1 + byte % 8 more
  ANY_LENGTH = 7,         // then 16 bits of length
};

// Region kinds (modulo 8): null, empty, 1-3 elements, 5-8 elements, else 4.
enum RegionKind : uint8_t { NULL_REGION = 0, EMPTY_REGION = 1, SHORT_REGION = 2, LONG_REGION = 3, REGION = 4 };

// Settings kinds (modulo 8): null, shorter than 27, longer, else 27.
enum SettingsKind : uint8_t { NULL_SETTINGS = 0, SHORT_SETTINGS = 1, LONG_SETTINGS = 2, SETTINGS = 3 };

// Simulator controls (modulo 8).
enum SimOption : uint8_t {
  SIM_MODEL = 0,            // then a byte: the model
  SIM_ROI_ADJUST = 1,       // then a signed byte
  SIM_DELIVER_FRAMES = 2,   // then a byte: byte % 4 == 0 stops delivery
  SIM_EXTERNAL_TRIGGER = 3, // then a byte: odd 1 kHz, even none
  SIM_TRIGGER_PULSE = 4,
  SIM_CLEAR_FAULTS = 5,
  SIM_SEED = 6,             // then 32 bits
  SIM_RESET = 7,
};

}  // namespace fuzz
