/*
 * Starts a program on a detached thread that also waits for it and hands the result to a callback.
 * Everything after the thread's creation happens there: run_and_reap calls start, then blocks in
 * waitpid. A failed launch therefore reaches on_exit, while an empty argv or a failed thread
 * creation is returned to the caller.
 */
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace morrowtide {

namespace {

Result<pid_t> start(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return fail(Error::os(rc));
  // Descriptors the program opened without close-on-exec stay out of the child.
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno, so rc is what gets reported.
  if (rc == 0) rc = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(Error::os(rc));
  return pid;
}

Result<int> run_and_reap(std::vector<std::string>& argv) {
  Result<pid_t> pid = start(argv);
  if (!pid) return fail(std::move(pid.error()).context("start " + argv.front()));
  int status = 0;
  // A signal handler can interrupt the wait; the child is still unreaped then, so wait again.
  while (waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(Error::last_os().context("wait for " + argv.front()));
  }
  return status;
}

}  // namespace

Status spawn_detached(std::vector<std::string> argv,
                      std::function<void(Result<int> wait_status)> on_exit) {
  if (argv.empty()) return fail("no program to start");
  // Copied because argv is moved away before the error message needs the name.
  const std::string program = argv.front();
  try {
    std::thread([argv = std::move(argv), on_exit = std::move(on_exit)]() mutable {
      Result<int> status = run_and_reap(argv);
      if (on_exit) on_exit(std::move(status));
    }).detach();
  } catch (const std::system_error& error) {
    return fail(Error::os(error.code()).context("start a thread for " + program));
  }
  return {};
}

}  // namespace morrowtide
