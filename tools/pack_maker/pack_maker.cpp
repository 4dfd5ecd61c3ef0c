/*
 * Turns a JSON manifest and the files it names into one compressed pack file. For each item the
 * source files are read, checked and turned into a section; the sections are joined into one
 * content, which is compressed, scrambled with a seed taken from its own hash, and put behind a
 * header. Later steps count on the checks before them, as the section builders divide by record
 * sizes without looking for a remainder. Failures travel up as false with a text in `error`, to
 * which the callers add where it happened.
 */
#include "pack_maker.h"

#include <zstd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "packs/pack_file.h"

namespace tsn::pack_maker {
namespace {

namespace pf = tsn::pack_format;

// Writes the lowest byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  putU32(out, static_cast<std::uint32_t>(value));
  putU32(out, static_cast<std::uint32_t>(value >> 32));
}

// Keeps the two's complement bits, low byte first: -2 becomes FE FF.
void putI16(std::vector<std::uint8_t>& out, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

void padTo16(std::vector<std::uint8_t>& out) {
  while (out.size() % 16 != 0) out.push_back(0);
}

bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    error = path.generic_string() + " could not be opened";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  if (stream.bad()) {
    error = path.generic_string() + " could not be read";
    return false;
  }
  return true;
}

// A number of an OBJ line, read the same way in both builds (from_chars knows
// no locale).
bool number(std::string_view word, double& value) {
  // from_chars takes no leading plus sign, though it takes a minus.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word must be used up, so `1.5x` fails, and `inf` and `nan`, which from_chars reads,
  // are refused.
  return failure == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// A 1-based OBJ index, or one counted back from the end when negative.
bool objIndex(std::string_view word, std::size_t count, std::size_t& index) {
  long long value = 0;
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (failure != std::errc() || end != word.data() + word.size() || value == 0) return false;
  // With a count of 5, `1` gives 0, `5` gives 4 and `-1` gives 4, while `6` and `-6` fall outside.
  // The count is of the lines read so far, so a face can name only vertices and normals above it.
  const long long resolved = value > 0 ? value - 1 : static_cast<long long>(count) + value;
  if (resolved < 0 || resolved >= static_cast<long long>(count)) return false;
  index = static_cast<std::size_t>(resolved);
  return true;
}

// The views point into `line` and hold only while it is unchanged. The carriage return counts as
// space, so files with Windows line ends read the same.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

// A vertex takes 8 bytes, three 16-bit components and a zero, or 12 with its normal, three bytes
// and a zero. The payload is padded after the vertices and again after the indices: 3 vertices
// with normals are 36 bytes, padded to 48, and 3 indices add 6, padded to 64 in all. `normals`
// must be empty or as long as `positions`.
Section meshSection(const std::string& name, const MeshData& mesh) {
  const bool withNormals = !mesh.normals.empty();
  Section section{name, withNormals ? pf::MeshWithNormals : pf::MeshPlain,
                  static_cast<std::uint32_t>(mesh.positions.size()), static_cast<std::uint32_t>(mesh.indices.size()),
                  0, mesh.scale, {}, std::nullopt};
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    for (std::int16_t component : mesh.positions[i]) putI16(section.payload, component);
    putI16(section.payload, 0);
    if (withNormals) {
      for (std::int8_t component : mesh.normals[i]) section.payload.push_back(static_cast<std::uint8_t>(component));
      section.payload.push_back(0);
    }
  }
  padTo16(section.payload);
  for (std::uint16_t index : mesh.indices) putI16(section.payload, static_cast<std::int16_t>(index));
  padTo16(section.payload);
  return section;
}

Section splatSection(const std::string& name, std::span<const std::uint8_t> records) {
  return {name, pf::SplatSet, static_cast<std::uint32_t>(records.size() / pf::kSplatRecordSize), 0, 0, 0.0f,
          std::vector<std::uint8_t>(records.begin(), records.end()), std::nullopt};
}

// The triangles follow the vertices with no padding, so where they start comes from the vertex
// count. `makePack` has held `outlines` to at most the number of triangles.
Section skinSection(const std::string& name, std::span<const std::uint8_t> vertices,
                    std::span<const std::uint8_t> triangles, std::uint32_t outlines) {
  Section section{name,
                  pf::SkinSet,
                  static_cast<std::uint32_t>(vertices.size() / pf::kSkinVertexSize),
                  static_cast<std::uint32_t>(triangles.size() / pf::kSkinTriangleSize),
                  outlines,
                  0.0f,
                  std::vector<std::uint8_t>(vertices.begin(), vertices.end()),
                  std::nullopt};
  section.payload.insert(section.payload.end(), triangles.begin(), triangles.end());
  return section;
}

// Lays the sections end to end with no count or table before them, so a section's stated size is
// what leads to the next.
std::vector<std::uint8_t> contentOf(std::span<const Section> sections) {
  std::vector<std::uint8_t> out;
  for (const Section& section : sections) {
    // Zero-filled, so a short name ends in zeros; one of the full size has no zero after it, and a
    // longer one would be cut.
    std::array<std::uint8_t, pf::kNameSize> name{};
    std::memcpy(name.data(), section.name.data(), std::min(section.name.size(), name.size()));
    out.insert(out.end(), name.begin(), name.end());
    putU32(out, section.kind);
    putU32(out, section.a);
    putU32(out, section.b);
    putU32(out, section.c);
    std::uint32_t scaleBits = 0;
    std::memcpy(&scaleBits, &section.scale, sizeof scaleBits);
    putU32(out, scaleBits);
    putU32(out, section.statedSize.value_or(static_cast<std::uint32_t>(section.payload.size())));
    // Brings the fields after the name to 32 bytes; with a 32-byte name the header is 64, which
    // leaves 16-byte alignment as it was.
    putU64(out, 0);
    out.insert(out.end(), section.payload.begin(), section.payload.end());
  }
  return out;
}

// With `faults` a caller can swap the frame, add bytes after it and make the header state sizes
// that are not true.
std::vector<std::uint8_t> packFile(std::span<const std::uint8_t> content, std::uint64_t seed, int level,
                                   const FileFaults& faults) {
  std::vector<std::uint8_t> payload;
  if (faults.frame) {
    payload = *faults.frame;
  } else {
    payload.resize(ZSTD_compressBound(content.size()));
    const std::size_t written = ZSTD_compress(payload.data(), payload.size(), content.data(), content.size(), level);
    // Compressing into a buffer of the bound fails only for want of memory.
    payload.resize(ZSTD_isError(written) ? 0 : written);
  }
  payload.insert(payload.end(), faults.afterFrame.begin(), faults.afterFrame.end());
  // Runs over the payload with whatever follows the frame, before the header is put in front, so
  // the header and the seed in it stay readable.
  pf::descramble(payload, seed);

  std::vector<std::uint8_t> file(faults.magic.begin(), faults.magic.end());
  putU32(file, faults.format);
  putU64(file, faults.unpackedSize.value_or(content.size()));
  putU64(file, static_cast<std::uint64_t>(static_cast<std::int64_t>(payload.size()) + faults.payloadSizeOff));
  putU64(file, seed);
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// The first eight bytes of the content's SHA-256, so the same content has the same seed on every
// run. Without a digest the seed is 0.
std::uint64_t seedFor(std::span<const std::uint8_t> content) {
  const std::optional<Sha256Digest> digest = sha256(content);
  std::uint64_t seed = 0;
  if (digest) std::memcpy(&seed, digest->data(), sizeof seed);
  return seed;
}

// Works in two passes. The lines are read into positions, normals and faces first, because whether
// the mesh has normals is known only after the last face; the vertices and triangles are made
// afterwards, just for positions that a face uses. On failure `mesh` may be left partly filled.
bool meshFromObj(const std::string& text, float scale, MeshData& mesh, std::string& error) {
  mesh = MeshData{};
  mesh.scale = scale;
  if (!(scale > 0.0f) || !std::isfinite(scale)) {
    error = "a mesh's scale must be a positive number";
    return false;
  }
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<double, 3>> normals;
  struct Corner {
    std::size_t position;
    std::optional<std::size_t> normal;
  };
  std::vector<std::vector<Corner>> faces;
  std::istringstream lines(text);
  std::string line;
  for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
    const std::vector<std::string_view> w = words(line);
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (w.empty() || w[0].front() == '#') continue;
    if (w[0] == "v" || w[0] == "vn") {
      std::array<double, 3> value{};
      if (w.size() < 4) return fail("a vertex of fewer than three numbers");
      for (int i = 0; i < 3; ++i) {
        if (!number(w[i + 1], value[i])) return fail("not a number: " + std::string(w[i + 1]));
      }
      (w[0] == "v" ? positions : normals).push_back(value);
    } else if (w[0] == "f") {
      if (w.size() < 4) return fail("a face of fewer than three corners");
      std::vector<Corner> face;
      for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string_view corner = w[i];
        const std::size_t firstSlash = corner.find('/');
        Corner c{};
        // `7/2/5` gives position 6 and normal 4, passing over the middle number; `7//5` gives the
        // same, and `7` or `7/2` has no normal.
        if (!objIndex(corner.substr(0, firstSlash), positions.size(), c.position)) {
          return fail("a corner names no vertex: " + std::string(corner));
        }
        if (firstSlash != std::string_view::npos) {
          const std::size_t secondSlash = corner.find('/', firstSlash + 1);
          if (secondSlash != std::string_view::npos) {
            std::size_t normal = 0;
            if (!objIndex(corner.substr(secondSlash + 1), normals.size(), normal)) {
              return fail("a corner names no normal: " + std::string(corner));
            }
            c.normal = normal;
          }
        }
        face.push_back(c);
      }
      faces.push_back(std::move(face));
    }
  }

  // One corner without a normal drops the normals of the whole mesh, since a mesh's vertices all
  // have one layout.
  bool everyNormal = !faces.empty();
  for (const auto& face : faces) {
    for (const Corner& corner : face) everyNormal = everyNormal && corner.normal.has_value();
  }
  // A vertex of the mesh is a position with its normal: the same position
  // under two normals (a hard edge) is two vertices.
  std::map<std::pair<std::size_t, std::size_t>, std::uint16_t> made;
  for (const auto& face : faces) {
    std::vector<std::uint16_t> corners;
    for (const Corner& corner : face) {
      // Without normals the second half is 0 for all, so corners merge by position alone.
      const std::pair<std::size_t, std::size_t> key{corner.position, everyNormal ? *corner.normal : 0};
      auto found = made.find(key);
      if (found == made.end()) {
        // Checked before adding: with 65536 vertices the last index is 65535, the highest that 16
        // bits hold.
        if (mesh.positions.size() > 0xFFFF) {
          error = "more than 65536 vertices";
          return false;
        }
        std::array<std::int16_t, 3> quantised{};
        for (int i = 0; i < 3; ++i) {
          const double value = positions[corner.position][i] / scale;
          if (!(std::fabs(value) <= 1.0)) {
            error = "a vertex lies outside the scale " + std::to_string(scale);
            return false;
          }
          // A position of 1.5 under a scale of 2 is 0.75 and is stored as 24575. The check above
          // keeps the result within 32767 either way, so the cast cannot overflow.
          quantised[i] = static_cast<std::int16_t>(std::lround(value * 32767.0));
        }
        mesh.positions.push_back(quantised);
        if (everyNormal) {
          const auto& n = normals[*corner.normal];
          const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          std::array<std::int8_t, 3> normal{};
          for (int i = 0; i < 3; ++i) {
            // Brought to length 1 first, so (0, 0, 2) becomes (0, 0, 127); a normal of length 0
            // stays zero, as there is nothing to divide by.
            normal[i] = length > 0.0 ? static_cast<std::int8_t>(std::lround(n[i] / length * 127.0)) : 0;
          }
          mesh.normals.push_back(normal);
        }
        found = made.emplace(key, static_cast<std::uint16_t>(mesh.positions.size() - 1)).first;
      }
      corners.push_back(found->second);
    }
    // A fan around the first corner: a face of corners 0 1 2 3 gives 0 1 2 and 0 2 3, with the
    // winding kept. This covers a convex face.
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
      mesh.indices.insert(mesh.indices.end(), {corners[0], corners[i], corners[i + 1]});
    }
  }
  return true;
}

// `file` is written only at the end, so a failure leaves it as it was.
bool makePack(const std::filesystem::path& manifest, std::vector<std::uint8_t>& file, std::string& error) {
  std::vector<std::uint8_t> text;
  if (!readFile(manifest, text, error)) return false;
  const std::filesystem::path folder = manifest.parent_path();
  const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("items") ||
      !document["items"].is_array()) {
    error = manifest.generic_string() + ": not an object with an \"items\" array";
    return false;
  }
  std::vector<Section> sections;
  std::set<std::string> names;
  for (const nlohmann::json& item : document["items"]) {
    const auto fail = [&](const std::string& what) {
      error = manifest.generic_string() + ": " + what;
      return false;
    };
    const auto text = [&](const char* key) -> std::string {
      return item.is_object() && item.contains(key) && item[key].is_string() ? item[key].get<std::string>() : "";
    };
    const std::string name = text("name");
    // An item that is not an object has an empty name by `text`, so it stops here; the lookups
    // below can count on an object.
    if (name.empty() || name.size() > pf::kNameSize) return fail("an item needs a \"name\" of 1 to 32 bytes");
    if (!names.insert(name).second) return fail(name + " is in it twice");
    const std::string kind = text("kind");
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::string fileError;
    if (kind == "mesh") {
      if (!item.contains("scale") || !item["scale"].is_number()) return fail(name + " needs a \"scale\"");
      if (!readFile(folder / text("obj"), first, fileError)) return fail(name + ": " + fileError);
      MeshData mesh;
      if (!meshFromObj(std::string(first.begin(), first.end()), item["scale"].get<float>(), mesh, fileError)) {
        return fail(name + ": " + text("obj") + ": " + fileError);
      }
      sections.push_back(meshSection(name, mesh));
    } else if (kind == "splats") {
      if (!readFile(folder / text("records"), first, fileError)) return fail(name + ": " + fileError);
      if (first.size() % pf::kSplatRecordSize != 0) return fail(name + ": its records are not whole 32-byte records");
      sections.push_back(splatSection(name, first));
    } else if (kind == "skin") {
      if (!readFile(folder / text("vertices"), first, fileError) ||
          !readFile(folder / text("triangles"), second, fileError)) {
        return fail(name + ": " + fileError);
      }
      if (first.size() % pf::kSkinVertexSize != 0 || second.size() % pf::kSkinTriangleSize != 0) {
        return fail(name + ": its records are not whole records (32-byte vertices, 16-byte triangles)");
      }
      const std::uint32_t triangles = static_cast<std::uint32_t>(second.size() / pf::kSkinTriangleSize);
      const nlohmann::json outlines = item.value("outlines", nlohmann::json(0));
      if (!outlines.is_number_unsigned() || outlines.get<std::uint64_t>() > triangles) {
        return fail(name + ": \"outlines\" must be a count of at most its triangles");
      }
      sections.push_back(skinSection(name, first, second, outlines.get<std::uint32_t>()));
    } else {
      return fail(name + " has no \"kind\" of mesh, splats or skin");
    }
  }
  const std::vector<std::uint8_t> content = contentOf(sections);
  if (content.size() > pf::kMaxContentSize) {
    error = manifest.generic_string() + ": the pack would unpack to more than 256 MiB";
    return false;
  }
  file = packFile(content, seedFor(content));
  return true;
}

}  // namespace tsn::pack_maker
