// Seals a finished program file: appends the CRC-32 of its contents as a 4-byte trailer,
// least significant byte first, which the program's self-check verifies.
//
//   append_crc FILE
//
// A file that already ends with its own CRC is left as it is, so running the step twice on
// the same file appends nothing.  Silent unless something fails.  The sealed file replaces the
// original in one rename, with the original's permission bits.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "selfcheck/crc32.h"

namespace {

uint32_t CrcOf(const std::vector<char>& data, size_t count) {
  uint32_t crc = kCrcStartValue;
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done < 65535 ? count - done : 65535;
    crc = Crc32Update(crc, data.data() + done, static_cast<uint16_t>(chunk));
    done += chunk;
  }
  return crc;
}

uint32_t StoredTrailer(const std::vector<char>& data) {
  size_t n = data.size();
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<uint8_t>(data[n - 4 + static_cast<size_t>(i)]);
  return value;
}

int Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "append_crc: %s %s: %s\n", what.c_str(), path.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: append_crc FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot open", path);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail("cannot read", path);
  in.close();

  if (data.size() >= 4 && CrcOf(data, data.size() - 4) == StoredTrailer(data)) {
    return 0;
  }

  uint32_t crc = CrcOf(data, data.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((crc >> (8 * i)) & 0xFFu));

  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail("cannot stat", path);
  const std::string temp = path + ".sealing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return Fail("cannot create", temp);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      unlink(temp.c_str());
      return Fail("cannot write", temp);
    }
  }
  if (chmod(temp.c_str(), st.st_mode & 07777) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return Fail("cannot replace", path);
  }
  return 0;
}
