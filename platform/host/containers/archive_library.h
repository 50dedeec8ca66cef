// libarchive, loaded when the first container is met: a scan without archives loads nothing
// of it (nor the libraries it brings, C++'s among them).
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace host::containers {

// Lists libarchive functions by name and applies a macro X to each. The struct below expands the
// list into one pointer field per function, and the loader expands it again into one dlsym lookup
// per field, so the two cannot drift apart. A new function needs only a new X line, but a library
// without it is then refused as a whole, even for archives that would not use it.
#define KESTRUM_ARCHIVE_CALLS(X)                \
  X(archive_read_new)                           \
  X(archive_read_free)                          \
  X(archive_read_support_filter_gzip)           \
  X(archive_read_support_filter_bzip2)          \
  X(archive_read_support_filter_compress)       \
  X(archive_read_support_filter_xz)             \
  X(archive_read_support_filter_lzip)           \
  X(archive_read_support_filter_zstd)           \
  X(archive_read_support_filter_lz4)            \
  X(archive_read_support_format_7zip)           \
  X(archive_read_support_format_cab)            \
  X(archive_read_support_format_iso9660)        \
  X(archive_read_support_format_lha)            \
  X(archive_read_support_format_rar)            \
  X(archive_read_support_format_rar5)           \
  X(archive_read_support_format_tar)            \
  X(archive_read_support_format_zip_seekable)   \
  X(archive_read_support_format_zip_streamable) \
  X(archive_read_support_format_empty)          \
  X(archive_read_support_format_raw)            \
  X(archive_read_set_read_callback)             \
  X(archive_read_set_seek_callback)             \
  X(archive_read_set_skip_callback)             \
  X(archive_read_set_callback_data)             \
  X(archive_read_open1)                         \
  X(archive_read_next_header)                   \
  X(archive_read_data_block)                    \
  X(archive_read_data_skip)                     \
  X(archive_read_has_encrypted_entries)         \
  X(archive_error_string)                       \
  X(archive_set_error)                          \
  X(archive_format)                             \
  X(archive_filter_count)                       \
  X(archive_filter_code)                        \
  X(archive_filter_bytes)                       \
  X(archive_entry_pathname)                     \
  X(archive_entry_pathname_utf8)                \
  X(archive_entry_filetype)                     \
  X(archive_entry_hardlink)                     \
  X(archive_entry_size)                         \
  X(archive_entry_size_is_set)                  \
  X(archive_entry_is_data_encrypted)            \
  X(archive_entry_is_metadata_encrypted)

// LoadArchiveLibrary hands this table out only when every field is set, so callers use a field
// without a null check.
struct ArchiveLibrary {
// X(archive_read_free) becomes a field archive_read_free that points to a function of the type
// declared in libarchive's headers, variadic ones such as archive_set_error included. The :: keeps
// the lookup on the global function, as the field bears the same name; decltype does not evaluate
// it, so nothing here has to be linked.
#define KESTRUM_ARCHIVE_POINTER(name) decltype(&::name) name;
  KESTRUM_ARCHIVE_CALLS(KESTRUM_ARCHIVE_POINTER)
#undef KESTRUM_ARCHIVE_POINTER
};

// The library, loaded by the first call; null when it cannot be, with *error the loader's
// reason.
const ArchiveLibrary* LoadArchiveLibrary(const char** error);

}  // namespace host::containers
