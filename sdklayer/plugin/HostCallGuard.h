#pragma once
// The one guard every host-reachable method runs its body in: no C++
// exception may leave the plug-in into a host, which would abort. The try
// costs nothing unless something throws, so the audio path may use it too.
#include "pluginterfaces/base/funknown.h"

#include <utility>

namespace Larkvane {

// Runs body and returns its result; any exception it throws becomes
// `failure` (the interface's failure answer: a result code, 0, null, ...).
template <typename Result, typename Body>
Result hostCallOr(Result failure, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// A method answering a result code: an exception becomes kInternalError.
template <typename Body>
Steinberg::tresult hostCall(Body&& body) noexcept
{
    return hostCallOr<Steinberg::tresult>(Steinberg::kInternalError, std::forward<Body>(body));
}

} // namespace Larkvane
