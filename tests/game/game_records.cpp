/*
 * Gives the fake game objects their behaviour: tables of slot functions that answer from the
 * fakes' own fields, and the access functions through which the readers reach a fake game. A
 * constructor writes its table's address into the object's first word, so a reader calling a slot
 * lands in a function here, which turns the address back into the fake. The list, view and agent
 * tables of a game are found through one shared pointer, set while a FakeGame lives. Arrays are
 * seen by readers only once their address and count have been published into the object's bytes.
 */
#include "game/game_records.h"

#include <atomic>

namespace tsn::testing {
namespace {

// Works because the bytes are the first thing in each fake, so the address handed to the readers
// is also the address of the fake. A virtual function or an earlier base in a fake would shift the
// bytes and break each slot function.
template <typename T>
T* as(void* self) {
  return reinterpret_cast<T*>(self);
}

void agentPosition(void* self, Xyz* out) { *out = as<FakeAgent>(self)->position; }
void agentFacing(void* self, Xyz* out) { *out = as<FakeAgent>(self)->facing; }
std::int32_t agentMovementKind(void* self) { return as<FakeAgent>(self)->movementKind; }

// Built on first use and shared by all agents. Slots that are not set stay null, so a reader
// calling another slot would jump to address 0.
const VirtualTable& agentTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(4, &agentMovementKind);
    t.set(58, &agentPosition);
    t.set(59, &agentFacing);
    return t;
  }();
  return table;
}

// The agent handle's record: called with the address of the character's field at 0x08.
void* agentFromHandle(void* field) {
  // The handle passes the address of the field, not of the character; taking off the field's
  // offset of 0x08 leads back to the start of the object.
  auto* character = reinterpret_cast<FakeCharacter*>(static_cast<unsigned char*>(field) - 0x08);
  return character->agentAnswers ? character->agent.address() : nullptr;
}
// The field at 0x08 of a character points here, and the first word is the function to call, so the
// pointer must stay the first member.
struct HandleRecord {
  void* (*call)(void*);
};
const HandleRecord handleRecord{&agentFromHandle};

void* characterAction(void* self) { return as<FakeCharacter>(self)->actionObject; }
std::uint32_t characterAgentId(void* self) { return as<FakeCharacter>(self)->slotAgentId; }

const VirtualTable& characterTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(19, &characterAction);
    t.set(50, &characterAgentId);
    return t;
  }();
  return table;
}

void* playerCharacter(void* self) {
  // No character is a valid state and is answered with null, as with the list's own character and
  // a view's agent below.
  FakeCharacter* character = as<FakePlayer>(self)->character;
  return character == nullptr ? nullptr : character->address();
}

const VirtualTable& playerTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(16, &playerCharacter);
    return t;
  }();
  return table;
}

void* listOwnCharacter(void* self) {
  FakeCharacter* own = as<FakeCharacterList>(self)->own;
  return own == nullptr ? nullptr : own->address();
}

const VirtualTable& listTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(13, &listOwnCharacter);
    return t;
  }();
  return table;
}

void* viewAgent(void* self) {
  FakeAgent* agent = as<FakeView>(self)->agent;
  return agent == nullptr ? nullptr : agent->address();
}
void viewHead(void* self, Xyzw* out) { *out = as<FakeView>(self)->head; }

const VirtualTable& viewTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(16, &viewAgent);
    t.set(28, &viewHead);
    return t;
  }();
  return table;
}

std::int32_t gadgetStateValue(void* self) { return as<FakeGadget>(self)->stateValue; }

const VirtualTable& gadgetTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(33, &gadgetStateValue);
    return t;
  }();
  return table;
}

void movementRotation(void* self, Quaternion* out) {
  // When the fake is told not to answer, the output stays untouched, so the caller sees whatever
  // it had put there before the call.
  if (as<FakeMovement>(self)->answersRotation) *out = as<FakeMovement>(self)->rotation;
}
// The layout in which the caller passes the target: three floats and then a 32-bit word at offset
// 12, 16 bytes in all.
struct MoveTarget {
  Xyz position;
  std::uint32_t word;
};
void movementStart(void* self, const MoveTarget* target, const Quaternion* rotation, std::int32_t durationMs) {
  // Target and rotation are copied, so a test can look at the move after the caller's own
  // variables are gone. Neither pointer may be null.
  as<FakeMovement>(self)->moves.push_back({target->position, target->word, *rotation, durationMs});
}

const VirtualTable& movementTable() {
  static const VirtualTable table = [] {
    VirtualTable t;
    t.set(55, &movementRotation);
    t.set(65, &movementStart);
    return t;
  }();
  return table;
}

std::atomic<FakeGame*> currentGame{nullptr};

// Needs a living FakeGame: the pointer is null before the first and after the last, and is not
// checked here.
FakeGame& game() { return *currentGame.load(); }

// Each function looks up the current game when it is called, so a test may change the game's
// fields at any time and the next read sees it.
const game_objects::Access kFakeAccess{
    .characterList = [] { return game().characterList; },
    .agentViews = [] { return game().agentViews; },
    .clock = [] { return game().clock; },
    .accountContext = [] { return game().accountContext; },
    .squadObject = [] { return game().squadObject; },
    .subscribe =
        [](std::uint32_t event, game_objects::EventCallback callback) {
          FakeGame& fake = game();
          // Failed calls are counted too, and counting starts at 0: with subscribeFailsAt at 1 the
          // first call succeeds and the second fails. The default of -1 matches no call.
          const int call = fake.subscribeCalls++;
          if (!fake.subscribeWorks || call == fake.subscribeFailsAt) return false;
          fake.subscriptions.emplace(event, callback);
          return true;
        },
    .unsubscribe =
        [](std::uint32_t event, game_objects::EventCallback callback) {
          FakeGame& fake = game();
          auto [begin, end] = fake.subscriptions.equal_range(event);
          for (auto at = begin; at != end; ++at) {
            // Removes one matching entry and returns at once, because erasing invalidates the
            // iterator. If the same callback was subscribed twice to the event, the other entry
            // stays.
            if (at->second == callback) {
              fake.subscriptions.erase(at);
              return true;
            }
          }
          return false;
        },
    .systemTimerMs = [] { return game().timerMs; },
};

}  // namespace

FakeAgent::FakeAgent(std::uint32_t id) {
  setTable(agentTable());
  put<std::uint32_t>(0x0C, id);
}

// Both places start with the same id but are stored apart, so a test can make the slot's answer
// differ from the agent's own id.
FakeCharacter::FakeCharacter(std::uint32_t id) : agent(id), slotAgentId(id) {
  setTable(characterTable());
  put<const void*>(0x08, &handleRecord);
}

void FakeCharacter::setSpecies(std::uint32_t species) {
  speciesRecord.put<std::uint32_t>(0x28, species);
  // Points into this very object, so a copied or moved character would still lead to the species
  // record of the old one.
  put<void*>(0xA8, speciesRecord.address());
}

FakePlayer::FakePlayer(FakeCharacter* character, std::array<std::uint32_t, 4> account) : character(character) {
  setTable(playerTable());
  put(0x78, account);
}

FakeCharacterList::FakeCharacterList() { setTable(listTable()); }

// The bytes hold the vectors' raw storage address, which adding an element may move; until the
// next call here readers would follow the old address and count.
void FakeCharacterList::publish() {
  put<void*>(0x60, characters.data());
  put<std::uint32_t>(0x6C, static_cast<std::uint32_t>(characters.size()));
  put<void*>(0x80, players.data());
  put<std::uint32_t>(0x8C, static_cast<std::uint32_t>(players.size()));
}

FakeView::FakeView() { setTable(viewTable()); }

void FakeViewTable::place(std::uint32_t agentId, FakeView* view) {
  // The index is the agent id, so gaps are filled with null: placing id 5 in an empty table gives
  // six entries, the first five null.
  if (views.size() <= agentId) views.resize(agentId + 1, nullptr);
  views[agentId] = view->address();
  publish();
}

void FakeViewTable::publish() {
  put<void*>(0x70, views.data());
  put<std::uint32_t>(0x7C, static_cast<std::uint32_t>(views.size()));
}

FakeGadget::FakeGadget() { setTable(gadgetTable()); }

FakeMovement::FakeMovement() {
  setTable(movementTable());
  put<void*>(0x70, run.address());
}

FakeGame::FakeGame() {
  // The game is set before the access functions are installed, as they use it unchecked; the
  // destructor goes the opposite way for the same reason. One game at a time: a second would take
  // over the pointer, and its end would clear it for both.
  currentGame.store(this);
  game_objects::setAccess(&kFakeAccess);
}

FakeGame::~FakeGame() {
  game_objects::setAccess(nullptr);
  currentGame.store(nullptr);
}

void FakeGame::fire(std::uint32_t event) {
  // Working from a copy also means that a callback withdrawn by an earlier one in the same round
  // is still called once. Callbacks of one event run in the order they were subscribed.
  std::vector<game_objects::EventCallback> callbacks;
  auto [begin, end] = subscriptions.equal_range(event);
  for (auto at = begin; at != end; ++at) callbacks.push_back(at->second);
  for (game_objects::EventCallback callback : callbacks) callback();
}

}  // namespace tsn::testing
