// Shared by the image reader fuzz targets: run a reader over the input as a
// stream in memory and free what it returns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/image.h"
#include "resources/scan.h"

inline Stream* fuzz_stream(const uint8_t* data, size_t size) { return stream_open_memory(data, size, 0); }

// Reads the leading token the way the dispatchers do; 0 when there is none.
inline int fuzz_token(Stream* s, char token[16]) { return stream_scanf(s, "%15s", token) == 1; }

inline void fuzz_free(void* p) { free(p); }
