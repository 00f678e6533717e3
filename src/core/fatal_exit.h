#pragma once
// Ends the program with a status after its message was shown (an unusable
// configuration, an unknown access key). Thrown rather than exit() so that
// buffered output is flushed and the interpreter shuts down in order.
namespace brontel {

struct FatalExit {
  int status = 1;
};

}  // namespace brontel
