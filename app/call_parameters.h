// A procedure's request from its caller on the same thread and the response it leaves: one
// pair per thread, starting at 0, so a procedure started on a new thread has no request.
#pragma once

#include <cstdint>

namespace cantabox {

enum CallRequestCode : std::int32_t {
    RequestInsert = 1,
    RequestChange = 2,
    RequestDelete = 3,
    RequestSelect = 4,
};

enum CallResponseCode : std::int32_t {
    ResponseCompleted = 1,
    ResponseCancelled = 2,
};

inline thread_local std::int32_t CallRequest = 0;
inline thread_local std::int32_t CallResponse = 0;

// What every procedure does at entry: answers CallRequest and clears both.
inline std::int32_t TakeCallRequest() {
    const std::int32_t request = CallRequest;
    CallRequest = 0;
    CallResponse = 0;
    return request;
}

}  // namespace cantabox
