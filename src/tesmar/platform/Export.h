// Export control: the library is built with hidden visibility, so only what carries
// TESMAR_API is part of the shared library's interface.
#pragma once

#if defined(TESMAR_STATIC)
#define TESMAR_API
#elif defined(_WIN32)
#if defined(TESMAR_BUILDING)
#define TESMAR_API __declspec(dllexport)
#else
#define TESMAR_API __declspec(dllimport)
#endif
#else
#define TESMAR_API __attribute__((visibility("default")))
#endif
