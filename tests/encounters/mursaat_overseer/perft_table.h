// Made by perft_reference.py from its own reading of the rules; do not edit.
#pragma once

namespace perft_reference {

struct Row {
  const char* view;  // empty, main (the players' at set-up), enemy (an enemy's at set-up)
  tsn::mursaat_overseer::PieceKind kind;
  tsn::mursaat_overseer::Square from;
  long long counts[3];  // move sequences of 1, 2 and 3 moves
};

inline constexpr Row kAlone[] = {
    {"empty", tsn::mursaat_overseer::PieceKind::Queen, {0, 0}, {33, 1149, 41197}},
    {"empty", tsn::mursaat_overseer::PieceKind::Queen, {5, 5}, {43, 1609, 58807}},
    {"empty", tsn::mursaat_overseer::PieceKind::Rook, {0, 0}, {22, 484, 10648}},
    {"empty", tsn::mursaat_overseer::PieceKind::Rook, {5, 5}, {22, 484, 10648}},
    {"empty", tsn::mursaat_overseer::PieceKind::Bishop, {0, 0}, {11, 181, 2751}},
    {"empty", tsn::mursaat_overseer::PieceKind::Bishop, {5, 5}, {21, 321, 4841}},
    {"empty", tsn::mursaat_overseer::PieceKind::Knight, {0, 0}, {2, 12, 64}},
    {"empty", tsn::mursaat_overseer::PieceKind::Knight, {5, 5}, {8, 64, 496}},
    {"empty", tsn::mursaat_overseer::PieceKind::King, {0, 0}, {3, 18, 105}},
    {"empty", tsn::mursaat_overseer::PieceKind::King, {5, 5}, {8, 64, 512}},
    {"empty", tsn::mursaat_overseer::PieceKind::Pawn, {0, 0}, {1, 1, 2}},
    {"main", tsn::mursaat_overseer::PieceKind::Queen, {6, 1}, {34, 1177, 40485}},
    {"enemy", tsn::mursaat_overseer::PieceKind::Rook, {1, 10}, {11, 198, 3684}},
    {"enemy", tsn::mursaat_overseer::PieceKind::Queen, {5, 10}, {23, 712, 21475}},
};
inline constexpr int kPlayersTargetsAtSetUp = 154;
inline constexpr long long kPvp[3] = {20, 400, 8902};

}  // namespace perft_reference
