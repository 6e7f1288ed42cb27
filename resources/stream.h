// Stream: the program's one file type.  A stream reads a plain file, a
// window of bytes inside a larger file (an archive member) or gzip data
// inflated on the fly, and keeps one byte of pushback for look-ahead.
// Writers go straight to the file.
//
// Opening by plain or "@" data path is done by fs_open (resources/fs.h);
// stream_open allocates the record and calls it.  The formatted reader
// stream_scanf lives in resources/scan.h and reads through stream_getc /
// stream_ungetc / stream_tell below.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

// Window length of a stream without a limit (plain files, gzip data once
// its header is read).
inline constexpr uint64_t STREAM_UNLIMITED = UINT64_C(0x7fffffffffffffff);
inline constexpr size_t STREAM_GZ_INPUT = 16384;   // compressed input buffer
inline constexpr size_t STREAM_GZ_WINDOW = 1024;   // decompressed output window

struct Stream {
    FILE* file;
    uint64_t window_base;      // offset in the file where the stream's data begins
    uint64_t window_length;    // bytes that belong to the stream
    uint64_t position;         // bytes taken from the window (gzip: delivered)
    int pushback;              // byte waiting to be read again, or -1
    int gzip;                  // the data is gzip-compressed
    int writable;              // opened with a write mode
    char* replace_path;        // the file a temporary replaces at close, or NULL
    char* temp_path;           // that temporary file (the file being written)
    uint64_t compressed_length;  // compressed bytes (window length before inflating)
    uint64_t compressed_used;    // compressed bytes read from the file so far
    int ended;                 // the deflate data has ended (or broke off)
    int inflate_ready;         // z is initialised and needs inflateEnd
    z_stream z;
    unsigned char input[STREAM_GZ_INPUT];
    unsigned char output[STREAM_GZ_WINDOW];
    unsigned char* read_ptr;   // next decompressed byte to hand out
};

// Opens a plain or "@" data path; NULL on failure (callers print their own
// message).  The modes are fopen's, plus two prefixes for writing a whole
// new version of a file ("~wb", "=wb"): the bytes go to a temporary file
// created beside it, and stream_close puts that in the file's place only
// when every write, the flush and the close succeeded, so the old file
// stays whole until then.  '~' first keeps a numbered backup of the file
// being replaced; '=' keeps none.  Only regular files are opened: a folder,
// FIFO, device or socket at the path fails the open at once, reading or
// writing, as a missing or unwritable file would.
Stream* stream_open(const char* path, const char* mode);
// A read stream over bytes in memory (the caller keeps them alive until
// stream_close); gzip != 0 reads them as gzip data.  NULL when the bytes
// cannot be opened (or their gzip header is refused).
Stream* stream_open_memory(const void* data, size_t size, int gzip);
// Ends decompression, closes the file and frees the stream.  Returns 1 when
// the final flush and close succeeded (a writer whose data did not reach
// the file returns 0), 0 as well for NULL.  A new version ("~", "=") takes
// the old file's place only then, and its folder is synced (stream_held_commit);
// otherwise its temporary file is removed and the old file stays.
int stream_close(Stream* s);
// Closes a stream whose writer gave up: a new version is dropped and the
// old file stays; other streams are closed as by stream_close.
void stream_discard(Stream* s);

// A new version written in full whose old file has not been replaced yet,
// so that files that belong together replace their old versions together.
struct StreamHeld {
    char* temp_path;     // NULL: nothing waits (not a new version)
    char* replace_path;
};
// stream_close without the last step: 1 when everything reached the disk,
// with *held waiting for stream_held_commit or stream_held_drop; 0 as
// stream_close fails (nothing waits then).
int stream_close_held(Stream* s, StreamHeld* held);
// Puts n held versions (entries that hold nothing are skipped) in their
// files' places, in order, then syncs their folders so that the renames
// outlast a power cut.  When one cannot be put in place, *failed (if
// given) is its index and the set stays whole: the versions already in
// place give way to their old files again, where the file system can swap
// two names; where it cannot, the rest of the set follows them in.  1 when
// every version went in and the folders were synced; 0 otherwise.  Either
// way nothing waits afterwards.
int stream_held_commit(StreamHeld* held, size_t n, size_t* failed);
// Drops a held version: the old file stays.
void stream_held_drop(StreamHeld* held);
// Stands in for renameat2 (AT_FDCWD, from, AT_FDCWD, to, flags) when set:
// tests make a chosen rename fail.
extern int (*stream_rename_hook)(const char* from, const char* to, unsigned flags);

// Fills an allocated record for an open file: window [base, base + length),
// position 0, no pushback; positions the file at base and, for gzip data,
// starts decompression.  Returns 1, or 0 after closing the file when the
// file cannot be positioned or the gzip header is refused.
int stream_attach(Stream* s, FILE* file, uint64_t base, uint64_t length, int gzip, int writable);

// Reading.  Every reader takes the pushback byte first and never reads past
// the window.
int stream_getc(Stream* s);                  // 0..255, or -1 at the end of the data
// Puts one byte back (the last one taken); it must not already hold one.
// -1 is ignored.  Returns ch.
int stream_ungetc(Stream* s, int ch);
// The next byte without taking it, or -1 at the end (it waits in pushback).
int stream_peek(Stream* s);
// Bytes taken by the reader so far: position less a waiting pushback byte.
uint64_t stream_tell(const Stream* s);
// fgets' rules: at most n-1 bytes, ending after a line feed, then a zero
// byte; buf, or NULL when nothing could be read.
char* stream_gets(Stream* s, char* buf, size_t n);
// Up to n bytes; fewer only at the end of the data.
size_t stream_read(Stream* s, void* buf, size_t n);
// Moves to a byte offset inside the window: 1 on success, 0 for gzip
// streams, offsets not below the window length, or a refused seek.
int stream_seek(Stream* s, uint64_t offset);

// Writing: straight to the file; position, window and pushback stay.
int stream_putc(Stream* s, int ch);                         // 1 or 0
size_t stream_write(Stream* s, const void* data, size_t n);  // bytes written
int stream_printf(Stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int stream_vprintf(Stream* s, const char* fmt, va_list ap);
int stream_flush(Stream* s);                                // 0 = done (fflush's result)

// gzip internals, used by the opener.  stream_gzip_header parses an RFC 1952
// header from the first bytes of the data: the header's length, or 0 when
// it is refused or does not lie within the bytes.
size_t stream_gzip_header(const unsigned char* p, size_t n);
int stream_gzip_begin(Stream* s);                           // 1 accepted, 0 refused
size_t stream_inflate_read(Stream* s, unsigned char* dst, size_t n);
