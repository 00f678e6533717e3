#include "app/interpreter_hooks.h"

#include <Python.h>
#include <frameobject.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/console.h"
#include "core/logger.h"
#include "core/stop.h"
#include "core/waits.h"

namespace brontel {
namespace {

bool interpreter_usable() { return Py_IsInitialized() && !_Py_IsFinalizing(); }

// Python runs signal handlers on the process's first thread only. Each
// thread asks once: the question comes with every wait and request.
bool on_first_thread() {
  thread_local const bool first = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
  return first;
}

// Calls `work` with the interpreter's lock held (taken if needed).
template <class Work>
auto with_interpreter_lock(Work work) {
  const PyGILState_STATE state = PyGILState_Ensure();
  struct Release {
    PyGILState_STATE state;
    ~Release() { PyGILState_Release(state); }
  } release{state};
  return work();
}

bool write_to_python_stdout(std::string_view text, std::string& error) {
  // Before the interpreter has its streams, and after it stopped: the
  // process's own standard output.
  if (!interpreter_usable()) return write_standard_output(text, error);
  return with_interpreter_lock([&] {
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (out == nullptr || out == Py_None) return write_standard_output(text, error);
    PyObject* written = PyObject_CallMethod(out, "write", "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
    // A partial line (a question, a carriage-return line) must show now:
    // the next thing the user sees would otherwise be the read waiting.
    PyObject* flushed = written != nullptr && !text.empty() && text.back() != '\n'
                            ? PyObject_CallMethod(out, "flush", nullptr)
                            : Py_NewRef(Py_None);
    const bool ok = written != nullptr && flushed != nullptr;
    Py_XDECREF(written);
    Py_XDECREF(flushed);
    if (!ok) {
      PyObject *type, *value, *trace;
      PyErr_Fetch(&type, &value, &trace);
      PyObject* reason = value != nullptr ? PyObject_Str(value) : nullptr;
      const char* reason_text = reason != nullptr ? PyUnicode_AsUTF8(reason) : nullptr;
      error = reason_text != nullptr ? reason_text : "cannot write to standard output";
      Py_XDECREF(reason);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(trace);
      PyErr_Clear();
    }
    return ok;
  });
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The innermost Python frame whose file name begins with "item_".
std::string item_caller_file() {
  // A thread that never ran Python has no Python caller.
  if (!interpreter_usable() || PyGILState_GetThisThreadState() == nullptr) return "";
  return with_interpreter_lock([] {
    std::string found;
    PyFrameObject* frame = PyEval_GetFrame();  // borrowed
    Py_XINCREF(frame);
    while (frame != nullptr && found.empty()) {
      PyCodeObject* code = PyFrame_GetCode(frame);
      const char* file = PyUnicode_AsUTF8(code->co_filename);
      if (file == nullptr) PyErr_Clear();
      const std::string base = file != nullptr ? base_name(file) : "";
      if (base.rfind("item_", 0) == 0) found = base;
      Py_DECREF(code);
      PyFrameObject* back = PyFrame_GetBack(frame);
      Py_DECREF(frame);
      frame = back;
    }
    Py_XDECREF(frame);
    return found;
  });
}

void* release_interpreter_lock() {
  if (!interpreter_usable() || !PyGILState_Check()) return nullptr;
  return PyEval_SaveThread();
}

void restore_interpreter_lock(void* saved) { PyEval_RestoreThread(static_cast<PyThreadState*>(saved)); }

// A Ctrl-C the interpreter holds for the main thread: its handler runs here
// (and what it raised is dropped; the waiting code raises KeyboardInterrupt).
bool take_pending_interrupt() {
  if (!on_first_thread() || !interpreter_usable()) return false;
  return with_interpreter_lock([] {
    if (PyErr_CheckSignals() == 0) return false;
    PyErr_Clear();
    return true;
  });
}

}  // namespace

void install_interpreter_hooks() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    set_console_sink(&write_to_python_stdout);
    Logger::set_caller_file_provider(&item_caller_file);
    set_interpreter_lock_hooks(&release_interpreter_lock, &restore_interpreter_lock);
    set_pending_interrupt_check(&take_pending_interrupt);
  });
}

}  // namespace brontel
