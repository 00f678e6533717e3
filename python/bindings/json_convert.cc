/*
 * Builds Python objects from Json values, JSON text or tapes, and Json values from Python objects.
 * A Json tree is walked recursively by build, while text and tapes arrive as events that
 * TextBuilder and TapeBuilder push onto a ValueStack, where each finished container replaces its
 * parts. These routes share one converter's table of short strs, so a repeated key costs a
 * reference rather than a new object. The opposite direction is the recursive convert. Everything
 * here calls the Python C API, so the caller must hold the interpreter's lock.
 */
#include "json_convert.h"

#include <cstring>
#include <cstdint>
#include <string_view>

#include "core/json_text.h"
#include "core/text.h"
#include "gc_generations.h"

namespace py = pybind11;

namespace brontel::bindings {
namespace {

// ASCII, the common case, is copied as it is; other text is decoded.
PyObject* new_text(std::string_view text) {
  // Returns a new reference, or null with a Python error set. The maximum character 127 makes
  // PyUnicode_New choose one byte per character, which is what lets the bytes be copied straight
  // in. "surrogatepass" accepts lone surrogates written as three bytes, which strict UTF-8
  // decoding would refuse.
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (!is_ascii(text)) return PyUnicode_DecodeUTF8(text.data(), size, "surrogatepass");
  PyObject* object = PyUnicode_New(size, 127);
  if (object != nullptr) std::memcpy(PyUnicode_DATA(object), text.data(), text.size());
  return object;
}

// The UTF-8 buffer belongs to the str object, so its bytes are copied out. The size is passed
// along because a str may contain NUL characters.
std::string utf8_of(py::handle text) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data == nullptr) throw py::error_already_set();
  return std::string(data, static_cast<std::size_t>(size));
}

// Tries the signed range first and the unsigned one only for positive overflow.
// 9223372036854775808 (2^63) is stored as uint64; 2^64 fails both ways, and -2^63 - 1 goes
// straight to the ValueError.
Json integer_from_python(py::handle number) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow == 0) {
    // -1 is a legal value as well as the error result, so only a pending Python error tells them
    // apart.
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return Json(static_cast<std::int64_t>(value));
  }
  if (overflow > 0) {
    const unsigned long long big = PyLong_AsUnsignedLongLong(number.ptr());
    if (!PyErr_Occurred()) return Json(static_cast<std::uint64_t>(big));
    // The OverflowError must be cleared before repr runs more Python code; the ValueError below
    // takes its place.
    PyErr_Clear();
  }
  throw py::value_error("integer " + py::repr(number).cast<std::string>() + " does not fit in 64 bits for JSON");
}

// json.dumps's text for a dict key.
std::string key_text(py::handle key) {
  if (PyUnicode_Check(key.ptr())) return utf8_of(key);
  if (key.is_none()) return "null";
  // Must come before the int test: bool is a subclass of int, and str(True) would give "True"
  // where JSON has "true".
  if (PyBool_Check(key.ptr())) return key.ptr() == Py_True ? "true" : "false";
  if (PyLong_Check(key.ptr())) return py::str(key).cast<std::string>();
  if (PyFloat_Check(key.ptr())) return python_float_repr(PyFloat_AS_DOUBLE(key.ptr()));
  throw py::type_error("keys must be str, int, float, bool or None, not " +
                       std::string(Py_TYPE(key.ptr())->tp_name));
}

// An empty dict that grows as keys come, as json.loads builds them. Not
// presized: a presized table takes keys of any type, with a third more
// room per entry than the table of str keys an empty dict grows into; a
// record of a dozen fields is rebuilt only once on the way.
PyObject* new_dict() { return PyDict_New(); }

// The outermost value has depth 0, so a number inside 1000 nested lists sits at depth 1000 and
// still converts; one list more raises.
constexpr int kMaxDepth = 1000;

Json convert(py::handle object, int depth);

}  // namespace

// PyGC_Disable tells whether the collector was running. A converter created while another is alive
// finds it stopped and leaves it so; the outer one starts it again.
PythonConverter::PythonConverter() : collecting_(PyGC_Disable() != 0) {}

// Drops only the table's own references; strs already handed out live on with their holders. A
// slot is null when making its str failed.
PythonConverter::~PythonConverter() {
  for (PyObject* text : texts_) Py_XDECREF(text);
  if (collecting_) PyGC_Enable();
}

py::object PythonConverter::operator()(const Json& value) {
  PyObject* result = build(value);
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// Returns a new reference, or null with a Python error set; each caller must pass the null on or
// throw.
PyObject* PythonConverter::build(const Json& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      Py_RETURN_NONE;
    case boost::json::kind::bool_:
      return PyBool_FromLong(value.get_bool() ? 1 : 0);
    case boost::json::kind::int64:
      return PyLong_FromLongLong(value.get_int64());
    case boost::json::kind::uint64:
      return PyLong_FromUnsignedLongLong(value.get_uint64());
    case boost::json::kind::double_:
      return PyFloat_FromDouble(value.get_double());
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      const std::string_view view(text.data(), text.size());
      // Long texts bypass the table, so they are neither looked up nor kept alive by the
      // converter.
      if (view.size() <= TextIds::kLongestText) return shared_text(view);
      return new_text(view);
    }
    case boost::json::kind::array:
      return build_list(value.get_array());
    case boost::json::kind::object:
      return build_dict(value.get_object());
  }
  Py_RETURN_NONE;
}

PyObject* PythonConverter::build_list(const JsonArray& array) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(array.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < array.size(); ++i) {
    PyObject* item = build(array[i]);
    if (item == nullptr) {
      // Slots not yet filled are null, which list deallocation accepts, so a half-built list can
      // simply be dropped.
      Py_DECREF(list);
      return nullptr;
    }
    // Takes over the reference to item, so there is no Py_DECREF here, unlike in build_dict.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  brontel_make_old(list);
  return list;
}

PyObject* PythonConverter::build_dict(const JsonObject& object) {
  PyObject* dict = new_dict();
  if (dict == nullptr) return nullptr;
  for (const auto& member : object) {
    PyObject* key = shared_text(member.key());
    // A failed key skips the value, so build never runs with a Python error pending; both failures
    // end in the single !added branch.
    PyObject* item = key == nullptr ? nullptr : build(member.value());
    const bool added = item != nullptr && PyDict_SetItem(dict, key, item) == 0;
    // PyDict_SetItem takes references of its own, so ours are dropped whether or not it succeeded.
    Py_XDECREF(key);
    Py_XDECREF(item);
    if (!added) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  // Has to follow the filling: in Python 3.11 an empty dict is untracked until a value the
  // collector may need to follow is added, and brontel_make_old ignores untracked objects.
  brontel_make_old(dict);
  return dict;
}

PyObject* PythonConverter::text_object(TextIds::Id id, std::string_view text) {
  if (!id) return new_text(text);
  // Relies on new ids being numbered 0, 1, 2 and so on: the slot appended here must land at the
  // index id.number() gives later. Each new id therefore has to pass through here once, in order,
  // and keeps its slot even if the str cannot be made.
  PyObject*& object = id.is_new() ? texts_.emplace_back(nullptr) : texts_[id.number()];
  if (object == nullptr) object = new_text(text);  // made again after a failure
  // One reference stays with the table, the other goes to the caller.
  Py_XINCREF(object);
  return object;
}

// Values being built: each a new reference on a stack until its container
// ends and takes it.
class PythonConverter::ValueStack {
 public:
  ValueStack() = default;
  ~ValueStack() {
    for (PyObject* object : stack_) Py_XDECREF(object);
  }
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;

  // Takes over the reference. Null means the Python call that made the object failed, and its
  // pending error is thrown.
  void push(PyObject* object) {
    if (object == nullptr) throw py::error_already_set();
    stack_.push_back(object);
  }
  void push_none() {
    Py_INCREF(Py_None);
    stack_.push_back(Py_None);
  }
  // The last value, whole, or null when there is none. Anything below it
  // (the start of a value whose reading failed) is dropped.
  PyObject* release() {
    PyObject* value = stack_.empty() ? nullptr : stack_.back();
    if (value != nullptr) stack_.pop_back();
    for (PyObject* object : stack_) Py_DECREF(object);
    stack_.clear();
    return value;
  }

  void end_object(std::size_t members) {
    PyObject* dict = new_dict();
    if (dict == nullptr) throw py::error_already_set();
    // Keys and values alternate on top of the stack. With [x, "a", 1, "b", 2] and two members,
    // first is 5 - 4 = 1, and the stack ends as [x, dict]. A repeated key keeps its last value.
    const std::size_t first = stack_.size() - 2 * members;
    for (std::size_t at = first; at < stack_.size(); at += 2) {
      if (PyDict_SetItem(dict, stack_[at], stack_[at + 1]) != 0) {
        // The keys and values stay on the stack, whose destructor releases them.
        Py_DECREF(dict);
        throw py::error_already_set();
      }
    }
    for (std::size_t at = first; at < stack_.size(); ++at) Py_DECREF(stack_[at]);
    stack_.resize(first);
    brontel_make_old(dict);
    stack_.push_back(dict);
  }
  void end_array(std::size_t items) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items));
    if (list == nullptr) throw py::error_already_set();
    // An empty array gives first == size, so nothing is taken and an empty list is pushed.
    const std::size_t first = stack_.size() - items;
    for (std::size_t at = first; at < stack_.size(); ++at) {
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(at - first), stack_[at]);  // takes the reference
    }
    // Shrinks without Py_DECREF because the list now owns those references.
    stack_.resize(first);
    brontel_make_old(list);
    stack_.push_back(list);
  }

 private:
  std::vector<PyObject*> stack_;
};

// Builds Python objects as the reader hands over values.
class PythonConverter::TextBuilder final : public JsonEvents {
 public:
  explicit TextBuilder(PythonConverter& converter) : converter_(converter) {}

  PyObject* release() { return values_.release(); }

  void end_object(std::size_t members) override { values_.end_object(members); }
  void end_array(std::size_t items) override { values_.end_array(items); }
  // Keys and short strings share one counter: in {"id":"a7","name":"b"} the positions are 0 to 3.
  // Records of the same layout thus ask for "name" at position 2 each time. Long strings don't
  // advance it.
  void key(std::string_view text) override { values_.push(converter_.predicted_text(texts_++, text)); }
  void string(std::string_view text) override {
    values_.push(text.size() <= TextIds::kLongestText ? converter_.predicted_text(texts_++, text) : new_text(text));
  }
  void integer(std::int64_t value) override { values_.push(PyLong_FromLongLong(value)); }
  void unsigned_integer(std::uint64_t value) override { values_.push(PyLong_FromUnsignedLongLong(value)); }
  void number(double value) override { values_.push(PyFloat_FromDouble(value)); }
  void boolean(bool value) override { values_.push(PyBool_FromLong(value ? 1 : 0)); }
  void null() override { values_.push_none(); }

 private:
  PythonConverter& converter_;
  ValueStack values_;
  std::size_t texts_ = 0;  // keys and short texts read so far
};

// Builds Python objects as a tape replays its events.
class PythonConverter::TapeBuilder {
 public:
  TapeBuilder(PythonConverter& converter, std::vector<py::object>& values) : converter_(converter), out_(values) {}

  void end_value() {
    out_.push_back(py::reinterpret_steal<py::object>(values_.release()));
    // Positions restart with every value, so that the same field of the next record gets the same
    // position.
    texts_ = 0;
  }

  void end_object(std::size_t members) { values_.end_object(members); }
  void end_array(std::size_t items) { values_.end_array(items); }
  void key(std::string_view text) { values_.push(converter_.predicted_text(texts_++, text)); }
  void text(std::string_view text) {
    values_.push(text.size() <= TextIds::kLongestText ? converter_.predicted_text(texts_++, text) : new_text(text));
  }
  void integer(std::int64_t value) { values_.push(PyLong_FromLongLong(value)); }
  void unsigned_integer(std::uint64_t value) { values_.push(PyLong_FromUnsignedLongLong(value)); }
  void number(double value) { values_.push(PyFloat_FromDouble(value)); }
  void boolean(bool value) {
    PyObject* object = value ? Py_True : Py_False;
    Py_INCREF(object);
    values_.push(object);
  }
  void null() { values_.push_none(); }

 private:
  PythonConverter& converter_;
  std::vector<py::object>& out_;
  ValueStack values_;
  std::size_t texts_ = 0;  // keys and short texts of the value so far
};

py::object PythonConverter::from_text(std::string_view text, bool checked) {
  // If reading throws, the builder's stack releases whatever was built so far.
  TextBuilder builder(*this);
  read_json(text, builder, checked);
  return py::reinterpret_steal<py::object>(builder.release());
}

void PythonConverter::from_tape(const JsonTape& tape, std::vector<py::object>& values) {
  values.reserve(values.size() + tape.values());
  // Finished values go directly into `values`, so those completed before a failure remain there.
  TapeBuilder builder(*this, values);
  tape.replay(builder);
}

// The temporary converter lives for this one call, so strs are shared within the value but not
// between calls.
py::object to_python(const Json& value) { return PythonConverter()(value); }

Json from_python(py::handle object) { return convert(object, 0); }

namespace {

Json convert(py::handle object, int depth) {
  // A structure that contains itself would never end.
  if (depth > kMaxDepth) throw py::value_error("Circular reference detected (or nesting deeper than 1000)");
  PyObject* raw = object.ptr();
  if (raw == Py_None) return nullptr;
  // Tested before int, or True would become the number 1.
  if (PyBool_Check(raw)) return Json(raw == Py_True);
  if (PyLong_Check(raw)) return integer_from_python(object);
  if (PyFloat_Check(raw)) return Json(PyFloat_AS_DOUBLE(raw));
  if (PyUnicode_Check(raw)) return Json(utf8_of(object));
  if (PyDict_Check(raw)) {
    // Keys that turn into the same text share one member, and the last wins: {1: "a", "1": "b"}
    // becomes {"1": "b"}.
    JsonObject result;
    result.reserve(static_cast<std::size_t>(PyDict_Size(raw)));
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    // PyDict_Next lends its key and item without new references and needs the dict to keep its
    // size during the loop.
    Py_ssize_t position = 0;
    while (PyDict_Next(raw, &position, &key, &item)) result[key_text(key)] = convert(item, depth + 1);
    return result;
  }
  // Both become JSON arrays, so a tuple converted back arrives as a list.
  if (PyList_Check(raw) || PyTuple_Check(raw)) {
    JsonArray result;
    const py::sequence sequence = py::reinterpret_borrow<py::sequence>(object);
    result.reserve(sequence.size());
    for (const auto item : sequence) result.push_back(convert(item, depth + 1));
    return result;
  }
  throw py::type_error("Object of type " + std::string(Py_TYPE(raw)->tp_name) + " is not JSON serializable");
}

}  // namespace
Json from_python_or_null(pybind11::handle object) { return object.is_none() ? Json(nullptr) : from_python(object); }

}  // namespace brontel::bindings
