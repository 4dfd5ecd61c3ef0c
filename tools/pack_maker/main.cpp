// pack_maker MANIFEST OUTPUT: writes the encounter pack the manifest describes.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pack_maker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_maker MANIFEST OUTPUT\n");
    return 2;
  }
  std::vector<std::uint8_t> file;
  std::string error;
  if (!tsn::pack_maker::makePack(argv[1], file, error)) {
    std::fprintf(stderr, "pack_maker: %s\n", error.c_str());
    return 1;
  }
  // Written beside its place and renamed, so a build never finds half a pack.
  const std::string output = argv[2];
  const std::string part = output + ".part";
  {
    std::ofstream stream(part, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!stream.flush()) {
      std::fprintf(stderr, "pack_maker: %s could not be written\n", part.c_str());
      return 1;
    }
  }
  std::error_code failure;
  std::filesystem::rename(part, output, failure);
  if (failure) {
    std::fprintf(stderr, "pack_maker: %s could not be put in place: %s\n", output.c_str(), failure.message().c_str());
    return 1;
  }
  return 0;
}
