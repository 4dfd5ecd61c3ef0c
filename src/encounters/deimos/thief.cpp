#include "encounters/deimos/thief.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/thread_pool.h"
#include "drawing/drawing_api.h"
#include "drawing/screenshot.h"
#include "encounters/deimos/drunkard.h"
#include "encounters/deimos/levels.h"
#include "framework/agreed_maths.h"
#include "game/agents.h"

namespace tsn::deimos {
namespace {

constexpr float kTurn = 6.2831855f;
constexpr std::uint32_t kLavender = 0xffe68ca5u;
constexpr std::uint32_t kLavenderFill = 0x46e68ca5u;
constexpr float kEdge = 8.0f;
constexpr float kOpacity = 1.0f;
constexpr float kUntexturedAspect = 0.5625f;
constexpr std::uint64_t kMostPlayerId = 0x7fffffffu;

glm::vec2 towards(float angle) {
  return {static_cast<float>(agreed::cos(angle)), static_cast<float>(agreed::sin(angle))};
}

template <typename T>
bool ready(const std::future<T>& future) {
  return future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool holds(const std::vector<std::int32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(id)) != ids.end();
}

// The sender of a heard shot, when "player" is an id a game agent can have.
std::optional<std::uint32_t> heardPlayer(const nlohmann::json& data) {
  const auto found = data.find("player");
  if (found == data.end() || !found->is_number_integer()) return std::nullopt;
  // Read signed or unsigned as it was held: a huge id must not wrap into range.
  const bool inRange = found->is_number_unsigned()
                           ? found->get<std::uint64_t>() - 1 < kMostPlayerId
                           : found->get<std::int64_t>() >= 1 && found->get<std::int64_t>() <= std::int64_t{kMostPlayerId};
  if (!inRange) return std::nullopt;
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

Thief::Piece placePiece(std::mt19937& engine, std::vector<glm::vec2>& placed) {
  glm::vec2 candidate{0.0f};
  for (int tries = 0; tries < kPlacingTries; ++tries) {
    const float r1 = mazeUniform(engine);
    const float r2 = mazeUniform(engine);
    const float radius = std::sqrt(r1 * 791436.0f + 122500.0f);
    candidate = radius * towards(kTurn * r2);
    const bool clear = std::all_of(placed.begin(), placed.end(), [&](const glm::vec2& other) {
      const glm::vec2 d = candidate - other;
      return d.x * d.x + d.y * d.y >= kPiecesApart * kPiecesApart;
    });
    if (clear) break;
  }
  const float r3 = mazeUniform(engine);
  placed.push_back(candidate);
  return {candidate, towards(kTurn * r3)};
}

}  // namespace

void Thief::requestShot(bool force) {
  screenshot::request(kShotWidth);
  state = Asked;
  forceShare = force;
  encodeJob = {};
  ourShot = {};
  ourJpeg.clear();
  log::debug("Deimos: our UI screenshotted for the Thief");
}

void Thief::takeGreen(std::vector<std::int32_t> ids, std::mt19937 engine) {
  log::debugFormat("Deimos: the Thief's green takes {} players", ids.size());
  green = AddGreen{std::move(ids), engine};
}

Thief::Encoded Thief::encodeShot(const image::Image& shot) {
  Encoded encoded;
  image::Image scaled = image::downscale(shot, kShotWidth);
  encoded.jpeg = image::encodeJpeg(scaled, kShotQuality);
  encoded.width = static_cast<int>(scaled.width);
  encoded.height = static_cast<int>(scaled.height);
  encoded.pixels = std::move(scaled.pixels);
  return encoded;
}

std::optional<image::Image> Thief::decodeShot(const std::string& text) {
  const std::optional<std::string> bytes = image::fromBase64(text);
  if (!bytes) return std::nullopt;
  return image::decode(*bytes, kHeardShotLimit);
}

void Thief::showPicture(UiPieces& ui, const image::Image& picture) {
  ui.texture = graphics::Texture(picture);
  ui.width = picture.width;
  ui.height = picture.height;
}

void Thief::advance(std::uint32_t ownId) {
  if (state == Asked) {
    if (std::optional<image::Image> shot = screenshot::take()) {
      encodeJob = thread_pool::run([shot = std::move(*shot)] { return encodeShot(shot); });
      state = Encoding;
    } else if (!screenshot::isPending()) {
      log::debug("Deimos: our UI's screenshot was lost, nothing shared");
      state = Idle;
    }
  }
  if (state == Encoding && ready(encodeJob)) {
    Encoded encoded;
    try {
      encoded = encodeJob.get();
    } catch (const std::exception&) {
      // A pool stopped under the job: nothing came of it, as for an empty JPEG.
    }
    encodeJob = {};
    ourShot = image::Image{static_cast<std::uint32_t>(encoded.width), static_cast<std::uint32_t>(encoded.height),
                           std::move(encoded.pixels)};
    ourJpeg = std::move(encoded.jpeg);
    if (ourJpeg.empty()) {
      log::error("Deimos: our UI's screenshot could not be encoded, nothing shared");
      ourShot = {};
      state = Idle;
    } else {
      state = Waiting;
    }
  }
  const bool inGreen = green.has_value() && ownId != 0 && holds(green->ids, ownId);
  if (state == Waiting) {
    if (green && !inGreen && !forceShare) {
      log::debug("Deimos: the Thief's green left us behind, our UI not shared");
      ourShot = {};
      ourJpeg.clear();
      state = Idle;
    } else if (ownId != 0 && (inGreen || forceShare)) {
      shareOurShot(ownId);
    }
  }
  takeDecodes();
}

void Thief::shareOurShot(std::uint32_t ownId) {
  const std::string text = image::toBase64(ourJpeg);
  const bool fits = text.size() <= kMostShotText;
  const bool sent = fits && lobbyCalls().sendRelay("thief shot", {{"jpeg", text}, {"player", ownId}});
  log::debugFormat("Deimos: our UI {}, {}x{}, {:.1f} KB{}", fits ? "shared" : "too large to share", ourShot.width,
                   ourShot.height, static_cast<double>(text.size()) / 1024.0,
                   !fits || sent ? "" : ", with no connection to hear it");
  showPicture(uis[ownId], ourShot);
  ourShot = {};
  ourJpeg.clear();
  state = Done;
}

void Thief::takeDecodes() {
  for (auto pending = pendingDecodes.begin(); pending != pendingDecodes.end();) {
    if (!ready(pending->result)) {
      ++pending;
      continue;
    }
    std::optional<image::Image> picture;
    try {
      picture = pending->result.get();
    } catch (const std::exception&) {
      // Dropped unrun at the pool's stop: not decoded.
    }
    if (picture && image::holdsItsPixels(*picture)) {
      log::debugFormat("Deimos: {}'s UI heard, {}x{}", pending->player, picture->width, picture->height);
      showPicture(uis[pending->player], *picture);
    } else {
      log::warn(fmt::format("Deimos: {}'s UI heard, and could not be decoded", pending->player));
    }
    pending = pendingDecodes.erase(pending);
  }
}

bool Thief::mayPicture(std::uint32_t player) const {
  std::size_t pictured = 0;
  for (const auto& [id, ui] : uis) {
    if (ui.width == 0) continue;
    if (id == player) return true;
    ++pictured;
  }
  for (const PendingDecode& pending : pendingDecodes) {
    if (pending.player == player) return true;
    if (const auto ui = uis.find(pending.player); ui == uis.end() || ui->second.width == 0) ++pictured;
  }
  return pictured < kMostPictured;
}

bool Thief::takeRelayed(const server::Relayed& relay) {
  if (relay.name != "thief shot") return false;
  const nlohmann::json& data = relay.data;
  const std::optional<std::uint32_t> player = data.is_object() ? heardPlayer(data) : std::nullopt;
  const auto jpeg = player ? data.find("jpeg") : data.end();
  if (!player || jpeg == data.end() || !jpeg->is_string() || jpeg->get_ref<const std::string&>().size() > kMostShotText) {
    log::warn("Deimos: a UI heard that does not read, dropped");
    return true;
  }
  if (!mayPicture(*player)) {
    log::warn(fmt::format("Deimos: {}'s UI heard and dropped, pictures are kept for {} players", *player,
                          kMostPictured));
    return true;
  }
  std::erase_if(pendingDecodes, [&](const PendingDecode& pending) { return pending.player == *player; });
  pendingDecodes.push_back(
      {*player, thread_pool::run([text = jpeg->get<std::string>()] { return decodeShot(text); })});
  return true;
}

void Thief::scatter(const glm::vec3& at, std::uint32_t ownId) {
  std::vector<std::uint32_t> players;
  std::mt19937 engine;
  if (green) {
    for (const std::int32_t id : green->ids) players.push_back(static_cast<std::uint32_t>(id));
    engine = green->engine;
  } else {
    engine.seed(std::random_device{}());
  }
  if (ownId != 0 && std::find(players.begin(), players.end(), ownId) == players.end()) players.push_back(ownId);
  if (!green) log::warn("Deimos: the Thief scatters with nothing prepared, our UI alone");
  centre = at;
  scattered = true;

  std::vector<glm::vec2> placed;
  std::vector<std::pair<std::uint32_t, std::array<Piece, kPiecesEach>>> dealt;
  for (const std::uint32_t player : players) {
    std::array<Piece, kPiecesEach> pieces{};
    for (Piece& piece : pieces) piece = placePiece(engine, placed);
    dealt.emplace_back(player, pieces);
  }
  // A player listed twice keeps the later placement.
  for (const auto& [player, pieces] : dealt) {
    UiPieces& ui = uis[player];
    ui.pieces = pieces;
    ui.scattered = true;
    ui.picked = {};
  }
  log::debugFormat("Deimos: the Thief scatters {} UIs", players.size());
}

Area Thief::pieceArea(const UiPieces& ui, const Piece& piece) const {
  const float aspect = ui.width != 0 && ui.height != 0
                           ? static_cast<float>(ui.height) / static_cast<float>(ui.width)
                           : kUntexturedAspect;
  return Area::rectangle({centre.x + piece.offset.x, centre.y + piece.offset.y, centre.z}, piece.direction,
                         kPieceWidth * aspect, kPieceWidth);
}

bool Thief::pickUp(std::uint32_t ownId) {
  bool ours = false;
  if (!scattered) return ours;
  for (auto& [id, ui] : uis) {
    if (!ui.scattered) continue;
    const game::Character* character = playerCharacter(id);
    if (character == nullptr || agents::isDead(character) ||
        levelOf(agents::agentPosition(character)) != levelOf(centre)) {
      continue;
    }
    for (int i = 0; i < kPiecesEach; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (ui.picked[at] || !pieceArea(ui, ui.pieces[at]).touches(character)) continue;
      ui.picked[at] = true;
      const bool last = std::all_of(ui.picked.begin(), ui.picked.end(), [](bool picked) { return picked; });
      log::debugFormat("Deimos: {} picked up a piece of their UI{}", id, last ? ", the last" : "");
      if (last && id == ownId) ours = true;
    }
  }
  return ours;
}

int Thief::piecesPickedUp(std::uint32_t id) const {
  const auto found = uis.find(id);
  if (found == uis.end()) return 0;
  return static_cast<int>(std::count(found->second.picked.begin(), found->second.picked.end(), true));
}

void Thief::drawPieces() const {
  if (!scattered) return;
  pictures_.clear();
  const AreaStyle plain{.edge = kLavender, .fill = kLavenderFill, .width = kEdge};
  for (const auto& [id, ui] : uis) {
    if (!ui.scattered) continue;
    for (int i = 0; i < kPiecesEach; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (ui.picked[at]) continue;
      const Area area = pieceArea(ui, ui.pieces[at]);
      if (ui.texture.empty()) {
        queueArea(area, plain, kAreaReach);
      } else {
        pictures_.push_back({&ui.texture, area.position, area.direction, kPieceWidth, kEdge, kLavender, kOpacity});
      }
    }
  }
  if (!pictures_.empty()) graphics::drawPictures(pictures_);
}

void Thief::reset() {
  state = Idle;
  forceShare = false;
  encodeJob = {};
  ourShot = {};
  ourJpeg.clear();
  pendingDecodes.clear();
  uis.clear();
  scattered = false;
  green.reset();
}

}  // namespace tsn::deimos
