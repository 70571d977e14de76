// sim_frame_thread.cpp - the frame thread, and what ends it: at close and
// when the DLL unloads with the camera still open.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim_camera.h"
#include "sim_control.h"

namespace sim {
namespace camera {

// ---- The frame thread ------------------------------------------------------------

namespace {
Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

namespace {

// Forms the frame and fills the first queued buffer (the lock is released
// while the frame is formed). A recording stopped meanwhile drops it.
void Deliver(std::unique_lock<std::mutex> &lock, uint32_t frame, uint32_t generation) {
  auto stale = [generation] { return cam.quit || cam.generation != generation; };
  cam.rendering = true;
  lock.unlock();
  cam.liveRenderer.Render(frame, cam.liveFrame.data());
  lock.lock();
  cam.rendering = false;
  wake.notify_all();
  if (stale() || cam.queue.empty()) {
    ++cam.framesDropped;
    return;
  }
  SimBuffer &buffer = cam.buffers[cam.queue.front()];
  cam.queue.pop_front();
  buffer.queued = false;
  std::memcpy(buffer.pixels.get(), cam.liveFrame.data(),
              std::min<size_t>(buffer.bytes, cam.liveFrame.size() * sizeof(uint16_t)));
  buffer.filled = true;
  SetEvent(buffer.event);
  ++cam.framesDelivered;
}

}  // namespace

// Exposes, reads out, keeps each frame in the active segment and, when a
// buffer is queued, forms the frame and fills the first queued buffer. A
// triggered frame that finds no buffer queued is held for the next one
// queued: the host asked for it, and a host that triggers first and queues
// right after must not lose it. Free-running frames without a buffer are lost.
void FrameLoop() {
  std::unique_lock<std::mutex> lock(mu);
  while (!cam.quit) {
    if (!cam.recording) {
      wake.wait(lock);
      continue;
    }
    const uint32_t generation = cam.generation;
    auto stale = [generation] { return cam.quit || cam.generation != generation; };

    if (cam.heldFrame != 0 && (cam.heldGeneration != generation || !cam.queue.empty())) {
      const uint32_t held = cam.heldFrame;
      cam.heldFrame = 0;
      if (cam.heldGeneration == generation) Deliver(lock, held, generation);
      else ++cam.framesDropped;  // from a recording since stopped
      continue;
    }

    // When the next exposure starts.
    Clock::time_point now = Clock::now(), start;
    if (cam.settings.triggerMode == 0) {
      start = cam.nextFreeRun;
      if (start + Seconds(cam.frameSeconds) < now) start = now;  // fell behind: start afresh
    } else if (cam.triggerPending) {
      start = cam.triggerTime;
      cam.triggerPending = false;
    } else {
      double rate = cam.settings.triggerMode == 2 ? CurrentOptions().externalTriggerHz : 0;
      if (rate <= 0) {
        wake.wait(lock);  // until a trigger, a stop or a change of rate
        continue;
      }
      double elapsed = std::chrono::duration<double>(now - cam.recordStart).count();
      Clock::time_point tick = cam.recordStart + Seconds(std::ceil(elapsed * rate) / rate);
      auto changed = [&] {
        return stale() || cam.triggerPending || CurrentOptions().externalTriggerHz != rate ||
               (cam.heldFrame != 0 && !cam.queue.empty());
      };
      if (wake.wait_until(lock, tick, changed)) continue;
      start = tick;
    }

    cam.busy = true;
    const uint32_t frame = ++cam.frameCounter;
    const Clock::time_point end = start + Seconds(cam.frameSeconds);
    bool interrupted = wake.wait_until(lock, end, stale);
    cam.busy = false;
    if (interrupted) continue;
    cam.nextFreeRun = end;

    StoreFrame(frame);
    if (!CurrentOptions().deliverFrames) {
      ++cam.framesDropped;
      continue;
    }
    if (cam.queue.empty()) {
      if (cam.settings.triggerMode == 0) {
        ++cam.framesDropped;
      } else {
        if (cam.heldFrame != 0) ++cam.framesDropped;  // the newer one is held instead
        cam.heldFrame = frame;
        cam.heldGeneration = generation;
      }
      continue;
    }
    Deliver(lock, frame, generation);
  }
  cam.threadDone = true;
  wake.notify_all();
}

// Stops the frame thread; the caller holds the lock, which is released while
// the thread ends. `join` false leaves the finished thread to end on its own:
// while a DLL unloads, Windows holds the loader lock that a thread needs to
// end, so joining there would wait forever.
void StopThread(std::unique_lock<std::mutex> &lock, std::chrono::milliseconds patience, bool join) {
  if (!cam.thread || !cam.thread->joinable()) return;
  cam.quit = true;
  wake.notify_all();
  // At process exit the thread may already be gone without having said so;
  // waiting for it then would hang, so give up after `patience`.
  bool done = wake.wait_for(lock, patience, [] { return cam.threadDone; });
  lock.unlock();
  if (done && join)
    cam.thread->join();
  else
    cam.thread->detach();
  cam.thread.reset();
  lock.lock();
}

void FreeAllBuffers() {
  cam.queue.clear();
  for (SimBuffer &buffer : cam.buffers) {
    if (buffer.event != nullptr) CloseHandle(buffer.event);
    buffer = SimBuffer();
  }
}

// Runs when the DLL unloads or the process ends with the camera still open.
CameraRecord::~CameraRecord() {
  // At process exit Windows has already ended the frame thread, perhaps in
  // the middle of a wait; its mutex and condition may never be usable again.
  if (ProcessEnding()) {
    (void)thread.release();  // not even the thread object may be touched
    return;
  }
  std::unique_lock<std::mutex> lock(mu);
#ifdef _WIN32
  StopThread(lock, std::chrono::milliseconds(500), false);
#else
  StopThread(lock, std::chrono::milliseconds(500));
#endif
  FreeAllBuffers();
}

}  // namespace camera
}  // namespace sim
