// A thread with a stack of a chosen size: CreateThread on Windows (the size
// as the reservation, as a JVM makes its threads), pthreads elsewhere.
#include "small_stack.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vz {

namespace {

#ifdef _WIN32
DWORD WINAPI runTask(LPVOID task) {
  (*static_cast<const std::function<void()> *>(task))();
  return 0;
}
#else
void *runTask(void *task) {
  (*static_cast<const std::function<void()> *>(task))();
  return nullptr;
}
#endif

}  // namespace

bool RunOnSmallStack(size_t bytes, const std::function<void()> &f) {
#ifdef _WIN32
  HANDLE thread = CreateThread(nullptr, bytes, runTask, const_cast<std::function<void()> *>(&f),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
#else
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  bool made = pthread_attr_setstacksize(&attributes, bytes) == 0 &&
              pthread_create(&thread, &attributes, runTask, const_cast<std::function<void()> *>(&f)) == 0;
  pthread_attr_destroy(&attributes);
  if (made) pthread_join(thread, nullptr);
  return made;
#endif
}

}  // namespace vz
