/*
 * Turns model bytes into a session and runs it through the runtime's C function table. create()
 * builds options, session, memory description and the declared inputs and outputs in that order,
 * and a failure ends it with the stage it belongs to. run() matches each given tensor to a
 * declared input by name, wraps the caller's memory, runs the model and copies the outputs into
 * vectors. Objects the runtime hands out go into owning wrappers, so an early return releases
 * them; the wrappers release through the same function table, which therefore has to outlive them.
 */
#include "platform/onnx/session.h"

#include <fmt/format.h>
#include <onnxruntime_c_api.h>
#include <onnxruntime_session_options_config_keys.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/onnx/detail/ort_error.h"
#include "platform/onnx/detail/ort_ptr.h"
#include "platform/onnx/detail/runtime_impl.h"
#include "platform/onnx/runtime.h"

namespace platform::onnx {

// Everything here is set by create() and only read afterwards, which is what
// lets run() go on several threads at once. Members are declared so the
// runtime share is dropped last.
struct Session::Impl {
  // First in, last out: members are destroyed in reverse order, and releasing `session` and
  // `memory_info` still calls through `api`, which comes from this runtime. Keep it above them.
  std::shared_ptr<Runtime> runtime;
  const OrtApi* api = nullptr;
  detail::SessionPtr session;
  detail::MemoryInfoPtr memory_info;  // describes the caller's input buffers: plain CPU memory
  std::vector<TensorInfo> inputs;
  std::vector<TensorInfo> outputs;
  std::vector<const char*> output_names;  // point into `outputs`, which never changes
};

namespace {

using GetName = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtAllocator*, char**);
using GetTypeInfo = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t, OrtTypeInfo**);
using GetCount = OrtStatus*(ORT_API_CALL*)(const OrtSession*, size_t*);

// Only the two types that run() can carry get a value of their own; a model input of float64 or
// int32, for example, is reported as `other`.
ElementType element_type_of(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return ElementType::float32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return ElementType::int64;
    default:
      return ElementType::other;
  }
}

// Used for error text. float32 and int64 have no case because read_output() handles both before it
// asks for a name; a type not listed is shown by its enum number.
std::string element_type_name(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
      return "float64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
      return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
      return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
      return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
      return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
      return "string";
    default:
      return fmt::format("element type {}", static_cast<int>(type));
  }
}

// Dimensions 1 and 576 give "[1, 576]"; a scalar's empty shape gives "[]".
std::string shape_text(std::span<const std::int64_t> shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

// The tensor part of a type description: element type and dimensions.
Result<std::pair<ONNXTensorElementDataType, std::vector<std::int64_t>>> read_tensor_shape(
    const OrtApi& api, const OrtTensorTypeAndShapeInfo* info) {
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  BV_TRY(detail::from_ort(api, api.GetTensorElementType(info, &type)));
  size_t rank = 0;
  BV_TRY(detail::from_ort(api, api.GetDimensionsCount(info, &rank)));
  // GetDimensions fills a buffer of the caller's, so the rank has to be known first. Rank 0, a
  // scalar, leaves the vector empty.
  std::vector<std::int64_t> shape(rank);
  BV_TRY(detail::from_ort(api, api.GetDimensions(info, shape.data(), rank)));
  return std::pair{type, std::move(shape)};
}

// Serves inputs and outputs alike: the caller passes the three API functions that belong to one
// side. Entry i of the result is the model's index i, and run() relies on that order to pair
// output values with their names.
Result<std::vector<TensorInfo>> describe_all(const OrtApi& api, const OrtSession* session,
                                             GetCount get_count, GetName get_name,
                                             GetTypeInfo get_type_info) {
  OrtAllocator* allocator = nullptr;
  BV_TRY(detail::from_ort(api, api.GetAllocatorWithDefaultOptions(&allocator)));
  size_t count = 0;
  BV_TRY(detail::from_ort(api, get_count(session, &count)));

  std::vector<TensorInfo> infos;
  infos.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TensorInfo info;
    char* raw_name = nullptr;
    BV_TRY(detail::from_ort(api, get_name(session, i, allocator, &raw_name)));
    // The runtime took this string from `allocator`, so it has to go back to the same one. That
    // happens when the iteration ends, after info.name has its own copy.
    const detail::AllocatedString name(raw_name, detail::OrtAllocatorFree{&api, allocator});
    info.name = name.get();

    OrtTypeInfo* raw_type_info = nullptr;
    BV_TRY(detail::from_ort(api, get_type_info(session, i, &raw_type_info)));
    // `tensor_info` below is a view into this object and is not released separately, so the owner
    // must live until the shape has been read.
    const detail::TypeInfoPtr type_info(raw_type_info, detail::OrtRelease{&api});
    // Null for inputs that are not tensors (sequences, maps): those keep `other`.
    const OrtTensorTypeAndShapeInfo* tensor_info = nullptr;
    BV_TRY(detail::from_ort(api, api.CastTypeInfoToTensorInfo(type_info.get(), &tensor_info)));
    if (tensor_info != nullptr) {
      BV_ASSIGN_OR_RETURN(auto tensor, read_tensor_shape(api, tensor_info));
      info.element_type = element_type_of(tensor.first);
      info.shape = std::move(tensor.second);
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

// The number of values a shape holds, or nothing when a dimension is negative
// or the product does not fit.
std::optional<size_t> element_count(std::span<const std::int64_t> shape) {
  // Starting at 1 makes an empty shape count as one value, which is what a scalar holds.
  size_t count = 1;
  for (const std::int64_t dim : shape) {
    if (dim < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(dim);
    // Dividing the limit first finds an overflow before it can wrap. With a 64-bit size_t,
    // dimensions 2^40 and 2^40 compare 2^40 with 2^24 - 1 and are refused. Zero skips the division
    // and then sets the count to 0.
    if (d != 0 && count > std::numeric_limits<size_t>::max() / d) return std::nullopt;
    count *= d;
  }
  return count;
}

// `data` must point to `count` values of type T. Null is fine with a count of 0 and gives an empty
// vector; read_output() depends on that for empty outputs.
template <class T>
std::vector<T> copy_values(const void* data, size_t count) {
  const T* first = static_cast<const T*>(data);
  return std::vector<T>(first, first + count);
}

// Copies one output value out of the runtime.
Result<Tensor> read_output(const OrtApi& api, std::string name, OrtValue* value) {
  int is_tensor = 0;
  BV_TRY(detail::from_ort(api, api.IsTensor(value, &is_tensor)));
  if (is_tensor == 0) return error(fmt::format("output \"{}\" is not a tensor", name));

  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  BV_TRY(detail::from_ort(api, api.GetTensorTypeAndShape(value, &raw_info)));
  const detail::TensorTypeAndShapeInfoPtr info(raw_info, detail::OrtRelease{&api});
  BV_ASSIGN_OR_RETURN(auto type_and_shape, read_tensor_shape(api, info.get()));
  // These names refer into the pair, so moving `shape` further down takes the vector without a
  // copy.
  auto& [type, shape] = type_and_shape;
  size_t count = 0;
  BV_TRY(detail::from_ort(api, api.GetTensorShapeElementCount(info.get(), &count)));

  void* data = nullptr;
  if (count > 0) BV_TRY(detail::from_ort(api, api.GetTensorMutableData(value, &data)));

  // `name` is moved from here on, which is why the error text below reads tensor.name.
  Tensor tensor{.name = std::move(name), .shape = std::move(shape), .data = {}};
  // The type picks the alternative of the variant that the caller will find in `data`.
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      tensor.data = copy_values<float>(data, count);
      break;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      tensor.data = copy_values<std::int64_t>(data, count);
      break;
    default:
      return error(fmt::format("output \"{}\" holds {} values; only float32 and int64 are read",
                               tensor.name, element_type_name(type)));
  }
  return tensor;
}

}  // namespace

std::expected<std::unique_ptr<Session>, SessionError> Session::create(
    std::shared_ptr<Runtime> runtime, std::span<const std::byte> model,
    const SessionOptions& options) {
  // `runtime` must not be null: it is dereferenced before any check.
  const Runtime::Impl& rt = *runtime->impl_;
  const OrtApi& api = *rt.api;
  const auto fail = [](SessionStage stage, std::string message) {
    return std::unexpected(SessionError{.stage = stage, .message = std::move(message)});
  };

  OrtSessionOptions* raw_options = nullptr;
  if (Status s = detail::from_ort(api, api.CreateSessionOptions(&raw_options)); !s.has_value()) {
    return fail(SessionStage::create_options, std::move(s).error());
  }
  const detail::SessionOptionsPtr session_options(raw_options, detail::OrtRelease{&api});

  // Session config entries are text, so the flag becomes "1" or "0". The same choice goes to the
  // intra-op and the inter-op pool.
  const char* spinning = options.allow_spinning ? "1" : "0";
  for (OrtStatus* status : {
           api.SetIntraOpNumThreads(session_options.get(), options.intra_op_threads),
           api.SetInterOpNumThreads(session_options.get(), options.inter_op_threads),
           api.AddSessionConfigEntry(session_options.get(),
                                     kOrtSessionOptionsConfigAllowIntraOpSpinning, spinning),
           api.AddSessionConfigEntry(session_options.get(),
                                     kOrtSessionOptionsConfigAllowInterOpSpinning, spinning),
       }) {
    if (Status s = detail::from_ort(api, status); !s.has_value()) {
      return fail(SessionStage::apply_options, std::move(s).error());
    }
  }

  auto impl = std::make_unique<Impl>();
  impl->api = &api;
  OrtSession* raw_session = nullptr;
  if (Status s =
          detail::from_ort(api, api.CreateSessionFromArray(rt.env.get(), model.data(), model.size(),
                                                           session_options.get(), &raw_session));
      !s.has_value()) {
    return fail(SessionStage::load_model, std::move(s).error());
  }
  // raw_session stays usable below as a borrowed pointer, since `impl` now owns the session.
  impl->session = detail::SessionPtr(raw_session, detail::OrtRelease{&api});

  OrtMemoryInfo* raw_memory_info = nullptr;
  // From here on failures share the stage load_model with the session call above; the memory
  // description and the metadata reads have no stage of their own.
  if (Status s = detail::from_ort(
          api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory_info));
      !s.has_value()) {
    return fail(SessionStage::load_model, std::move(s).error());
  }
  impl->memory_info = detail::MemoryInfoPtr(raw_memory_info, detail::OrtRelease{&api});

  auto inputs = describe_all(api, raw_session, api.SessionGetInputCount, api.SessionGetInputName,
                             api.SessionGetInputTypeInfo);
  if (!inputs.has_value()) return fail(SessionStage::load_model, std::move(inputs).error());
  auto outputs = describe_all(api, raw_session, api.SessionGetOutputCount, api.SessionGetOutputName,
                              api.SessionGetOutputTypeInfo);
  if (!outputs.has_value()) return fail(SessionStage::load_model, std::move(outputs).error());
  impl->inputs = std::move(inputs).value();
  impl->outputs = std::move(outputs).value();
  // Taken only once the vector is in its final place. Short strings keep their characters inside
  // the string object, so copying `outputs` or adding to it later would leave these pointers
  // dangling.
  for (const TensorInfo& info : impl->outputs) impl->output_names.push_back(info.name.c_str());

  // Stored last. On an early return the parameter outlives the locals, so a half-built `impl` can
  // still release its session through a loaded library.
  impl->runtime = std::move(runtime);
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Session::~Session() = default;

// The reference points into the session and is valid only as long as the session lives.
const std::vector<TensorInfo>& Session::inputs() const { return impl_->inputs; }

const std::vector<TensorInfo>& Session::outputs() const { return impl_->outputs; }

// All working state is local and `impl_` is only read, which keeps concurrent calls apart. A new
// member written here would break that.
Result<std::vector<Tensor>> Session::run(std::span<const InputTensor> inputs) const {
  const Impl& s = *impl_;
  const OrtApi& api = *s.api;

  std::vector<const char*> input_names;
  // The C call wants plain arrays, so names and raw pointers sit in vectors parallel to this
  // owning one. Entry i of all three belongs to the same input, and the owners release the values
  // on every return.
  std::vector<detail::ValuePtr> input_values;
  std::vector<const OrtValue*> input_raw;
  // Indexed by the model's input order, not the caller's. It catches repeats; an entry still false
  // after the loop is left for the runtime to judge.
  std::vector<bool> given(s.inputs.size(), false);
  input_names.reserve(inputs.size());
  input_values.reserve(inputs.size());
  input_raw.reserve(inputs.size());

  for (const InputTensor& input : inputs) {
    // With declared inputs a, b and c, asking for c stops at index 2, while an unknown name runs
    // on to 3 and is refused along with the list of known names.
    size_t index = 0;
    while (index < s.inputs.size() && s.inputs[index].name != input.name) ++index;
    if (index == s.inputs.size()) {
      std::vector<std::string_view> known;
      for (const TensorInfo& info : s.inputs) known.push_back(info.name);
      return error(fmt::format("the model has no input \"{}\" (its inputs: {})", input.name,
                               fmt::join(known, ", ")));
    }
    if (given[index]) return error(fmt::format("input \"{}\" is given twice", input.name));
    given[index] = true;

    // Values are never written: the runtime takes a mutable pointer for inputs
    // and outputs alike, and only reads an input.
    const void* data = nullptr;
    // Counts elements, not bytes, so it can be compared with the product of the dimensions.
    size_t values = 0;
    size_t value_bytes = 0;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    if (const auto* floats = std::get_if<std::span<const float>>(&input.data)) {
      data = floats->data();
      values = floats->size();
      value_bytes = sizeof(float);
      type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    } else {
      const auto& ints = std::get<std::span<const std::int64_t>>(input.data);
      data = ints.data();
      values = ints.size();
      value_bytes = sizeof(std::int64_t);
      type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    }
    // Given shapes must be concrete: a -1 copied from inputs() for an open dimension is refused
    // here. Shape [1, 576] expects 576 values and an empty shape expects one.
    const std::optional<size_t> expected = element_count(input.shape);
    if (!expected.has_value()) {
      return error(
          fmt::format("input \"{}\" has an invalid shape {}", input.name, shape_text(input.shape)));
    }
    if (*expected != values) {
      return error(fmt::format("input \"{}\" has shape {} ({} values) but {} values were given",
                               input.name, shape_text(input.shape), *expected, values));
    }
    // An empty tensor still needs a valid address.
    static const std::int64_t no_values = 0;
    // Shape [0, 128] expects 0 values, and the data() of an empty span may be null. The static
    // object outlives the run, and with a length of 0 bytes nothing is read from it.
    if (values == 0) data = &no_values;

    OrtValue* value = nullptr;
    // The value refers to the caller's buffer without copying it, so that memory must stay in
    // place and unchanged until Run returns. The length is in bytes: 576 floats make 2304.
    BV_TRY(detail::from_ort(
        api, api.CreateTensorWithDataAsOrtValue(s.memory_info.get(), const_cast<void*>(data),
                                                values * value_bytes, input.shape.data(),
                                                input.shape.size(), type, &value)));
    input_values.emplace_back(value, detail::OrtRelease{&api});
    input_raw.push_back(value);
    // Uses the declared name rather than input.name, because a string_view need not end in a null
    // character and the C call expects one.
    input_names.push_back(s.inputs[index].name.c_str());
  }

  // Null entries ask the runtime to allocate the outputs itself, since their sizes may be known
  // only after the model has run.
  std::vector<OrtValue*> output_raw(s.output_names.size(), nullptr);
  const Status ran = detail::from_ort(
      api, api.Run(s.session.get(), nullptr, input_names.data(), input_raw.data(), input_raw.size(),
                   s.output_names.data(), s.output_names.size(), output_raw.data()));
  // Own whatever the runtime handed out before looking at the status.
  std::vector<detail::ValuePtr> output_values;
  output_values.reserve(output_raw.size());
  for (OrtValue* value : output_raw) output_values.emplace_back(value, detail::OrtRelease{&api});
  BV_TRY(ran);

  std::vector<Tensor> outputs;
  outputs.reserve(output_values.size());
  for (size_t i = 0; i < output_values.size(); ++i) {
    // Tested before read_output(), which passes the pointer straight to the runtime.
    if (!output_values[i]) {
      return error(fmt::format("the model gave no value for output \"{}\"", s.outputs[i].name));
    }
    // Index i fits both lists because output_names was built from `outputs` in order. One
    // unreadable output fails the whole run and drops the copies made so far.
    BV_ASSIGN_OR_RETURN(Tensor tensor, read_output(api, s.outputs[i].name, output_values[i].get()));
    outputs.push_back(std::move(tensor));
  }
  return outputs;
}

}  // namespace platform::onnx
