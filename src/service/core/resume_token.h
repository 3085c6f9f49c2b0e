// Resume tokens: drawn from the operating system's random source and compared without early exit.
#pragma once

#include "service/protocol.h"

namespace service
{

/// 16 bytes from getrandom(2). Aborts the service if the OS has no randomness to give, as a guessable token
/// would let anyone take another member's place.
[[nodiscard]] ResumeToken make_resume_token();

/// True when equal; takes the same time wherever the first difference is.
[[nodiscard]] bool same_token(const ResumeToken& a, const ResumeToken& b);

} // namespace service
