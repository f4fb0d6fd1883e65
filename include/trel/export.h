// What the shared libraries export. They are built with hidden visibility, so only the
// declarations between TREL_API_BEGIN and TREL_API_END (the public headers' namespace
// blocks) are visible to programs; what the .cpp files and the internal headers declare
// stays inside the library.
#pragma once

// A visibility region rather than an attribute on the namespace: clang gives a namespace's
// attribute only to what is defined in that very block, and the .cpp files reopen it.
#define TREL_API_BEGIN _Pragma("GCC visibility push(default)")
#define TREL_API_END _Pragma("GCC visibility pop")
