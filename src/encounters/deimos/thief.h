#pragma once
// The Thief steals the interface: when its green goes off our screen is
// photographed, shrunk and shared with the squad as JPEG, and when it takes from
// us three pieces of each taken player's picture lie round the realm's centre
// until their owner walks over them. Every copy places the same pieces from the
// engine of the Thief's green; the pictures only travel as relays, so a peer's
// pieces show as plain lavender rectangles until its shot is heard and decoded.
//
// Encoding and decoding run on pool workers with copies of their input; the frame
// polls their futures with a zero wait and makes every texture itself. A heard
// shot is a peer's bytes: bounded in length and id before it is read, and in its
// claimed size before a pixel is converted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "drawing/drawing_records.h"
#include "drawing/image.h"
#include "drawing/texture.h"
#include "encounters/deimos/mechanics.h"
#include "framework/area.h"
#include "framework/lobby_calls.h"

namespace tsn::deimos {

// The most Base64 a copy sends of its shot, and so the most a heard one may hold.
inline constexpr std::size_t kMostShotText = 48640;
// Players whose pictures are kept, or pending decode, at once.
inline constexpr std::size_t kMostPictured = 64;
// What a heard picture may claim before it is decoded.
inline constexpr image::DecodeLimit kHeardShotLimit{image::kMaxDecodedSide, 1'048'576};
inline constexpr std::uint32_t kShotWidth = 256;
inline constexpr float kShotQuality = 0.6f;
inline constexpr int kPiecesEach = 3;
inline constexpr float kPieceWidth = 240.0f;
// Pieces closer than this are drawn again, 48 times at most.
inline constexpr float kPiecesApart = 288.0f;
inline constexpr int kPlacingTries = 48;

class Thief {
 public:
  // Waiting: encoded, for the green's verdict.
  enum ShotState : int { Idle = 0, Asked = 1, Encoding = 2, Waiting = 3, Done = 4 };

  struct Encoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::string jpeg;
  };
  struct Piece {
    glm::vec2 offset{0.0f};  // from the centre
    glm::vec2 direction{1.0f, 0.0f};
  };
  struct UiPieces {
    graphics::Texture texture;
    // The picture's size once one was decoded or taken, whether or not the
    // device made a texture of it; 0 while there is none.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<Piece, kPiecesEach> pieces{};
    bool scattered = false;
    std::array<bool, kPiecesEach> picked{};
  };
  struct PendingDecode {
    std::uint32_t player = 0;
    std::future<std::optional<image::Image>> result;
  };

  // The green went off: a screenshot of our interface is asked for, anew.
  void requestShot(bool force);
  void takeGreen(std::vector<std::int32_t> ids, std::mt19937 engine);
  // Our interface, and the green's players', scattered round the centre.
  void scatter(const glm::vec3& at, std::uint32_t ownId);
  // False for a relay that is not the Thief's.
  bool takeRelayed(const server::Relayed& relay);
  // The frame's polls: the screenshot, the encoding, the green's verdict, the decodes.
  void advance(std::uint32_t ownId);
  // True in the frame our last piece is picked up.
  bool pickUp(std::uint32_t ownId);
  // The scattered pieces gone with the Thief.
  void dropPieces() { scattered = false; }
  int piecesPickedUp(std::uint32_t id) const;
  void drawPieces() const;
  void reset();

  // Where a piece lies, as drawn and as walked over.
  Area pieceArea(const UiPieces& ui, const Piece& piece) const;

  // The pool's jobs: our shot shrunk and encoded; a heard shot's text back to a
  // picture, none for anything that does not decode within the heard limit.
  static Encoded encodeShot(const image::Image& shot);
  static std::optional<image::Image> decodeShot(const std::string& text);

  int state = Idle;
  bool forceShare = false;
  std::future<Encoded> encodeJob;
  image::Image ourShot;
  std::string ourJpeg;
  std::vector<PendingDecode> pendingDecodes;  // in arrival order, one a player
  std::map<std::uint32_t, UiPieces> uis;
  glm::vec3 centre{0.0f};
  bool scattered = false;
  std::optional<AddGreen> green;  // what the green prepared

 private:
  void shareOurShot(std::uint32_t ownId);
  void takeDecodes();
  bool mayPicture(std::uint32_t player) const;
  static void showPicture(UiPieces& ui, const image::Image& picture);

  mutable std::vector<graphics::Picture> pictures_;  // room kept across frames
};

}  // namespace tsn::deimos
