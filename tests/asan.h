// SPDX-License-Identifier: GPL-2.0-or-later
// LPTERM_ASAN is defined when the tests are built with AddressSanitizer,
// under GCC or clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LPTERM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LPTERM_ASAN 1
#endif
#endif
