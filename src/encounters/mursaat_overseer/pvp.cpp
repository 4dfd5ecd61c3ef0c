// The PvP board: the squad plays ordinary chess on the inner 8 × 8, picking
// pieces up with the interact key, carrying them and setting them down. Every
// pick-up and drop is relayed, and every copy applies the same ones alike, so
// all show one board. Render thread only, inside update.
#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/text.h"
#include "encounters/mursaat_overseer/mursaat_overseer.h"
#include "framework/lobby_calls.h"
#include "framework/registry.h"
#include "game/agents.h"
#include "game/mumble_link.h"

namespace tsn::mursaat_overseer {
namespace {

constexpr int kInteractSlot = 14;
// Both reaches are squared so that they compare with ground2 directly, without a root. A thrown
// body can be picked up from farther off, 250 against 150.
constexpr float kPickUpReach2 = 150.0f * 150.0f;
constexpr float kThrownReach2 = 250.0f * 250.0f;
constexpr float kCarriedAbove = 60.0f;
// Copies recognise a relay by these exact texts, so a changed one is no longer understood by a
// copy that has the old.
const char* kPickUpRelay = "mo pick up";
const char* kDropRelay = "mo drop";

const char* sideText(const Piece& piece) { return piece.black ? "black's " : "white's "; }
std::uint32_t sideColour(const Piece& piece) { return piece.black ? kBlackBody : kWhiteBody; }
glm::vec2 sideFacing(const Piece& piece) { return piece.black ? glm::vec2(1.0f, 0.0f) : glm::vec2(-1.0f, 0.0f); }
// Indices run 0..11 over the whole board, so 2..9 leaves a rim two squares wide on each side that
// is not part of the chess board.
bool onPvpBoard(Square square) { return square.file >= 2 && square.file <= 9 && square.rank >= 2 && square.rank <= 9; }

// Squared distance over x and y only; a difference in height does not count.
float ground2(const glm::vec3& a, const glm::vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// An id of the landed kind: a JSON integer in 0..2^31 - 1. Anything a saturating
// conversion would bend (a negative, a fraction, a huge number) is refused.
std::optional<std::uint32_t> readId(const nlohmann::json& data, const char* key, std::string& why) {
  const auto found = data.find(key);
  if (found == data.end()) {
    why = fmt::format("it has no \"{}\"", key);
    return std::nullopt;
  }
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (found->is_number_unsigned() && found->get<std::uint64_t>() <= kMost) {
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
  }
  // Integers set from signed C++ values keep the signed kind even when positive. is_number_integer
  // is also true for unsigned ones, which were settled above, hence the exclusion.
  if (found->is_number_integer() && !found->is_number_unsigned() && found->get<std::int64_t>() >= 0 &&
      found->get<std::int64_t>() <= static_cast<std::int64_t>(kMost)) {
    return static_cast<std::uint32_t>(found->get<std::int64_t>());
  }
  why = fmt::format("its \"{}\" is not an integer in 0..{}", key, kMost);
  return std::nullopt;
}

std::string compact(const nlohmann::json& data) {
  return text::cutForLog(data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

bool typingInTheGame() { return mumble_link::textBoxFocused(encounters::mumbleLink()); }

// With a player, finds the piece that player carries; with nullopt, the first piece nobody
// carries. The lowest index wins.
std::optional<std::size_t> MursaatOverseer::carriedPiece(std::optional<std::uint32_t> carrier) const {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::optional<std::int32_t>& by = pieces[i].carrier;
    if (by.has_value() != carrier.has_value()) continue;
    if (!by || static_cast<std::uint32_t>(*by) == *carrier) return i;
  }
  return std::nullopt;
}

// The result indexes thrownBodies, not pieces, and goes stale once pickUp erases from that list.
std::optional<std::size_t> MursaatOverseer::thrownBodyOf(std::size_t piece) const {
  for (std::size_t i = 0; i < thrownBodies.size(); ++i) {
    if (thrownBodies[i].piece == piece) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> MursaatOverseer::sameSidePieceOn(std::size_t piece, std::optional<Square> square) const {
  if (!square) return std::nullopt;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& other = pieces[i];
    // A carried piece still remembers the square it left, so it must be skipped or it would seem
    // to stand there.
    if (i == piece || !other.inPlay || other.carrier || other.black != pieces[piece].black) continue;
    if (other.onTheBoard && other.square == *square) return i;
  }
  return std::nullopt;
}

// Ends the carrying and puts the piece on a square, capturing the other side's pieces there, or
// without a square throws it out of play. It changes this copy only; dropAndRelay also tells the
// squad.
void MursaatOverseer::dropPiece(std::size_t index, std::optional<Square> square) {
  Piece& piece = pieces[index];
  // The texts are made first, since the carrier and the old square they name are overwritten
  // below.
  const std::string to = square ? pvpSquareName(*square) : "out of play";
  const std::string from = piece.onTheBoard ? pvpSquareName(piece.square) : "out of play";
  const std::string move = fmt::format("{}{} from {} to {}", sideText(piece), kindName(piece.kind), from, to);
  const std::string carrier =
      piece.carrier ? fmt::format("{}", static_cast<std::uint32_t>(*piece.carrier)) : std::string("nobody");
  piece.carrier.reset();
  // A piece already out of play only loses its carrier; it is not thrown a second time and
  // captures nothing.
  if (!piece.inPlay) return;
  if (!square) {
    piece.inPlay = false;
    throwPiece(static_cast<std::uint32_t>(index), piece.kind, sideColour(piece), piece.position, sideFacing(piece),
               {0.0f, 0.0f, 0.0f}, {0.0f, piece.black ? 2.0f : -2.0f, 0.0f});
    log::debugFormat("MO PvP: {} moves {}.", carrier, move);
    return;
  }
  // Counted in a pass of its own because addCapture is told for each victim whether there are two
  // or more, which the first call could not know yet. Pieces in hand are spared, even if this is
  // the square they came from.
  std::size_t count = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& other = pieces[i];
    if (i != index && other.inPlay && !other.carrier && other.black != piece.black && other.onTheBoard &&
        other.square == *square) {
      ++count;
    }
  }
  std::string captured;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& other = pieces[i];
    if (i == index || !other.inPlay || other.carrier || other.black == piece.black || !other.onTheBoard ||
        !(other.square == *square)) {
      continue;
    }
    addCapture(static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(i), other.kind, sideColour(other),
               piecePosition(i), sideFacing(other), count >= 2, "");
    other.inPlay = false;
    captured += captured.empty() ? ", capturing the " : " and the ";
    captured += kindName(other.kind);
  }
  piece.square = *square;
  piece.onTheBoard = true;
  log::debugFormat("MO PvP: {} moves {}{}.", carrier, move, captured);
}

// Puts the piece into the player's hand, bringing it back into play if it was out. Like dropPiece
// it changes this copy only.
void MursaatOverseer::pickUp(std::size_t index, std::uint32_t player) {
  // Settles two players grabbing one piece: the lower id gets it whatever the order of arrival.
  // With players 7 and 12, a 12 after 7 is ignored and a 7 after 12 takes the piece over, so
  // copies that hear them in different orders agree. A repeat by the same player changes nothing.
  if (pieces[index].carrier && static_cast<std::uint32_t>(*pieces[index].carrier) <= player) return;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& other = pieces[i];
    if (i == index || !other.carrier || static_cast<std::uint32_t>(*other.carrier) != player) continue;
    // A player carries one piece at a time, so the former one goes back to its square, or out of
    // play if it had none. It goes through dropPiece and so captures an opponent that has moved
    // there meanwhile.
    dropPiece(i, other.onTheBoard ? std::optional<Square>(other.square) : std::nullopt);
  }
  Piece& piece = pieces[index];
  const std::string place = piece.inPlay ? "on " + pvpSquareName(piece.square) : std::string("out of play");
  if (!piece.inPlay) {
    // The piece comes back, so its pending captures and its thrown body must go; otherwise it
    // would show twice.
    std::erase_if(captures, [&](const Capture& c) { return !c.thrown && c.piece == index; });
    std::erase_if(thrownBodies, [&](const ThrownBody& thrown) {
      if (thrown.piece != index) return false;
      // The body leaves the physics world before its entry is erased, as the entry holds the
      // handle to it.
      if (physics) physics->removeBody(thrown.body);
      return true;
    });
    piece.inPlay = true;
    // In play but on no square yet: if its carrier is defeated now, the piece is thrown out again
    // instead of returning to its old square.
    piece.onTheBoard = false;
  }
  piece.carrier = static_cast<std::int32_t>(player);
  log::debugFormat("MO PvP: {} picks up {}{} {}.", player, sideText(piece), kindName(piece.kind), place);
}

void MursaatOverseer::sendPvpRelay(const char* name, const nlohmann::json& data) {
  // A failed send is only logged. The change already made on this copy stays.
  if (!lobbyCalls().sendRelay(name, data)) {
    log::debug("MO PvP: not connected to the server, so the squad does not see that.");
  }
}

void MursaatOverseer::pickUpAndRelay(std::size_t index) {
  const game::Character* own = agents::ownCharacter();
  // Without a character of its own, this copy picks up as player 0.
  const std::uint32_t player = own != nullptr ? agents::agentId(own) : 0;
  pickUp(index, player);
  sendPvpRelay(kPickUpRelay, {{"piece", index}, {"player", player}});
}

void MursaatOverseer::dropAndRelay(std::size_t index, std::optional<Square> square) {
  dropPiece(index, square);
  sendPvpRelay(kDropRelay, {{"piece", index}, {"square", squareToJson(square)}});
}

void MursaatOverseer::readPvpRelay(const server::Relayed& relay) {
  const bool pickUpRelay = relay.name == kPickUpRelay;
  if (!pickUpRelay && relay.name != kDropRelay) return;
  std::string why;
  std::optional<std::uint32_t> piece;
  std::optional<std::uint32_t> player;
  SquareRead square;
  // In this chain the piece is read for both kinds of relay, inside the condition. If that fails,
  // the later branches are skipped and why holds the reason.
  if (!relay.data.is_object()) {
    why = "it is not an object";
  } else if (piece = readId(relay.data, "piece", why); piece && pickUpRelay) {
    // A piece the board has not names nothing, whatever its player.
    if (*piece < pieces.size()) player = readId(relay.data, "player", why);
  } else if (piece) {
    const auto found = relay.data.find("square");
    if (found == relay.data.end()) {
      why = "it has no \"square\"";
    } else {
      square = optionalSquareFromJson(*found);
      why = square.why;
    }
  }
  if (!why.empty()) {
    log::errorFormat("MO left out a relayed '{}' that did not read: {}", text::textForLog(relay.name), why);
    return;
  }
  // An empty why means that piece was read, and for a pick-up of a piece within range also the
  // player, so both can be dereferenced. A drop may have a null square, which is out of play, but
  // a square on the rim such as [0,5] is refused.
  if (*piece < pieces.size() && pickUpRelay) {
    pickUp(*piece, *player);
  } else if (*piece < pieces.size() && (!square.square || onPvpBoard(*square.square))) {
    dropPiece(*piece, square.square);
  } else {
    log::errorFormat("MO left out a relayed '{}' naming no piece or square of the board: {}",
                     text::textForLog(relay.name), compact(relay.data));
  }
}

void MursaatOverseer::pressInteract() {
  const game::Character* own = agents::ownCharacter();
  if (own == nullptr || !agents::hasAgent(own) || agents::isDead(own)) return;
  const glm::vec3 at = agents::agentPosition(own);
  if (const std::optional<std::size_t> carried = carriedPiece(agents::agentId(own))) {
    // Standing on the rim counts the same as standing off the board: the piece is dropped out of
    // play.
    std::optional<Square> target = squareAt(at);
    if (target && !onPvpBoard(*target)) target.reset();
    const std::optional<std::size_t> swap = sameSidePieceOn(*carried, target);
    dropAndRelay(*carried, target);
    // Setting a piece down on one of its own side swaps them: the dropped piece stays and the
    // other goes into the hand, keeping this square as the one it returns to.
    if (swap) pickUpAndRelay(*swap);
    return;
  }
  std::optional<std::size_t> nearest;
  // Starting the best distance at the reach makes one comparison do both jobs. A piece at exactly
  // 150 still counts, and of two equally near the later index wins.
  float nearest2 = kPickUpReach2;
  std::optional<std::size_t> thrown;
  float thrown2 = kThrownReach2;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    // A piece in someone's hand fits neither branch, so a press cannot take it from its carrier.
    if (piece.inPlay && !piece.carrier) {
      const float d2 = ground2(at, piecePosition(i));
      if (d2 <= nearest2) {
        nearest = i;
        nearest2 = d2;
      }
    } else if (!piece.inPlay) {
      if (const std::optional<std::size_t> body = thrownBodyOf(i)) {
        // Column 3 of the transform is the body's translation, that is, where it lies now.
        const float d2 = ground2(at, glm::vec3(thrownBodies[*body].transform[3]));
        if (d2 <= thrown2) {
          thrown = i;
          thrown2 = d2;
        }
      }
    }
  }
  // A piece in play goes before a thrown one even if that is nearer: at 140 and 20 away, the one
  // at 140 is taken.
  if (nearest) {
    pickUpAndRelay(*nearest);
  } else if (thrown) {
    pickUpAndRelay(*thrown);
  }
}

void MursaatOverseer::moveThePvpPieces() {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    if (!piece.carrier) {
      if (piece.onTheBoard) piece.position = squareCentre(piece.square);
      continue;
    }
    const game::Character* carrier = playerCharacter(static_cast<std::uint32_t>(*piece.carrier));
    // A carrier that is not found keeps the piece, which stays at its last position.
    if (carrier == nullptr) continue;
    if (agents::isDead(carrier)) {
      log::debugFormat("MO PvP: {} was defeated carrying the {}, which goes back.",
                       static_cast<std::uint32_t>(*piece.carrier), kindName(piece.kind));
      // Dropped without a relay, as each copy sees the defeat itself. The continue then matters,
      // since the carrier was just reset.
      dropPiece(i, piece.onTheBoard ? std::optional<Square>(piece.square) : std::nullopt);
      continue;
    }
    piece.position = agents::agentPosition(carrier);
    piece.position.z -= kCarriedAbove;
  }
}

void MursaatOverseer::playThePvpBoard(const std::vector<server::Relayed>& relays, const std::vector<int>& presses) {
  // Relays go first, so that an own press acts on the board the squad has already changed.
  // Positions come last and show the outcome of both in the same update. Several interact presses
  // in one call count as one.
  for (const server::Relayed& relay : relays) readPvpRelay(relay);
  if (!typing() && std::find(presses.begin(), presses.end(), kInteractSlot) != presses.end()) pressInteract();
  moveThePvpPieces();
}

}  // namespace tsn::mursaat_overseer
