/*
 * Runs a callable on a pthread with a chosen stack size and blocks until it ends; a throw inside
 * is recorded on that thread and becomes a process exit on the calling one.
 */
#include "app/big_stack.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "core/panic.h"
#include "crash/crash.h"

namespace app {

namespace {

struct Job {
  const std::function<void()>* build;
  bool failed = false;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->build)();
  } catch (...) {
    // Recorded here because the exception is current only inside this handler.
    crash::record(crash::fatal_from_current_exception());
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

void run_on_big_stack(const std::function<void()>& build) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  // The job can live on this stack because the join below outlasts the thread.
  Job job{&build};
  pthread_t thread;
  int started = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) norva::panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.failed) {
    std::fputs("norva: building the application context failed\n", stderr);
    std::exit(101);
  }
}

}  // namespace app
