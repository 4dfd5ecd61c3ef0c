/*
 * Follows one frame as a state machine, from prepass through linear depth and surface pass to the
 * interface pass, and fires six drawing moments through the sink on the way. recogniseBinding
 * moves the state, while recogniseCopy only adds the two early moments of the surface pass.
 * Nothing here leaves FrameComplete or NoViews, so each frame needs a fresh PassRecogniser. Clip
 * planes are gathered alongside, and addObservation votes on such pairs across frames.
 */
#include "drawing/pass_recogniser.h"

#include <cmath>

namespace tsn::world_drawing {
namespace {

constexpr std::uint32_t kR32Typeless = 39;
constexpr std::uint32_t kR32Float = 41;
constexpr float kAspectTolerance = 0.05f;
constexpr float kMinFarPlane = 1000.0f;

bool present(const TextureInfo& texture) { return texture.id != nullptr; }

// A target and a depth buffer drawn together: same size, single-sampled, and not
// square (the game's square targets are shadow and reflection maps).
bool matches(const TextureInfo& target, const TextureInfo& depth) {
  return target.width == depth.width && target.height == depth.height && target.samples == 1 &&
         target.height != 0 && target.width != target.height;
}

bool interfaceAspect(const TextureInfo& target, SwapSize swap) {
  // With the swap size unknown, any shape passes. The caller tests matches first, which rules out
  // a target height of 0 before the division below.
  if (swap.height == 0) return true;
  const float swapAspect = static_cast<float>(swap.width) / static_cast<float>(swap.height);
  const float aspect = static_cast<float>(target.width) / static_cast<float>(target.height);
  return std::fabs(aspect - swapAspect) <= kAspectTolerance * swapAspect;
}

void fireUnlessFired(PassRecogniser& frame, int moment, RecogniserSink& sink) {
  if (!frame.fired[moment]) fire(frame, moment, sink);
}

}  // namespace

void fire(PassRecogniser& frame, int moment, RecogniserSink& sink) {
  frame.fired[moment] = true;
  sink.fire(moment);
}

void recogniseBinding(PassRecogniser& frame, const Binding& binding, SwapSize swap,
                      RecogniserSink& sink) {
  const TextureInfo& target = binding.target;
  const TextureInfo& depth = binding.depth;
  // Without the null test, a binding with no depth would count as the world depth before one is
  // known.
  const bool isWorldDepth = frame.worldDepth != nullptr && depth.id == frame.worldDepth;

  // Each state is tested right after the one before, so one binding can end a pass
  // and begin the next.
  if (frame.state == PassState::NoPrepass) {
    if (present(target) && present(depth) && matches(target, depth)) {
      frame.mask = target.id;
      frame.maskInfo = target;
      frame.worldDepth = depth.id;
      frame.state = PassState::Prepass;
    }
  }
  if (frame.state == PassState::Prepass) {
    if (present(depth) && present(target)) {
      // The last target bound with the world depth before the linear depth is the mask.
      if (depth.id == frame.worldDepth) {
        frame.mask = target.id;
        frame.maskInfo = target;
      } else if (matches(target, depth)) {
        // A matching pair with another depth starts the choice again, with that depth as the
        // world's.
        frame.mask = target.id;
        frame.maskInfo = target;
        frame.worldDepth = depth.id;
      }
    } else if (!present(depth) && present(target)) {
      if ((target.format == kR32Typeless || target.format == kR32Float) &&
          target.width == frame.maskInfo.width && target.height == frame.maskInfo.height) {
        frame.linearDepth = target;
        frame.state = PassState::LinearDepthSeen;
      }
    }
  }
  if (frame.state == PassState::LinearDepthSeen) {
    if (depth.id == frame.worldDepth && present(target) && target.id != frame.mask) {
      // A failure here ends the frame's recognition in NoViews, and none of its moments fire.
      if (sink.makeViews(frame.maskInfo, frame.linearDepth)) {
        frame.surfaceTarget = target.id;
        frame.copies = 0;
        frame.state = PassState::SurfacePass;
      } else {
        frame.state = PassState::NoViews;
      }
    }
  }
  if (frame.state == PassState::SurfacePass) {
    if (depth.id != frame.worldDepth || target.id != frame.surfaceTarget) {
      // Moments 0 and 1 normally come from the pass's first two copies; whichever is still missing
      // is fired here, so both precede 2. The binding has yet to take effect, so the surface
      // target is still bound.
      fireUnlessFired(frame, 0, sink);
      fireUnlessFired(frame, 1, sink);
      fire(frame, 2, sink);
      frame.state = PassState::AfterSurfacePass;
    }
  }
  if (frame.state == PassState::AfterSurfacePass) {
    if (present(target) && present(depth) && depth.id != frame.worldDepth &&
        matches(target, depth) && interfaceAspect(target, swap)) {
      // Only an interface pass that follows the world's target straight away gives
      // the moment at its start.
      if (frame.previousTarget == frame.surfaceTarget) fire(frame, 3, sink);
      frame.interfaceTarget = target.id;
      sink.keepInterfaceViews();
      frame.state = PassState::InterfacePass;
    }
  }
  if (frame.state == PassState::InterfacePass && target.id != frame.interfaceTarget) {
    // A 1x1 target leaves the state as it is: moment 4 fires at the first one, and 5 waits for
    // some other target, or none. If no 1x1 target came, 4 and 5 fire together.
    if (present(target) && target.width == 1 && target.height == 1) {
      if (!frame.fired[4]) {
        sink.fitViewportToInterface();
        fire(frame, 4, sink);
      }
    } else {
      fireUnlessFired(frame, 4, sink);
      fire(frame, 5, sink);
      frame.state = PassState::FrameComplete;
    }
  }

  // The clip planes of the world camera are those in force while the world depth
  // was bound, taken once the world pass leaves it.
  const bool leftWorldDepth =
      frame.worldDepth != nullptr && frame.previousDepth == frame.worldDepth && !isWorldDepth;
  const ClipPair c = frame.candidate;
  if (leftWorldDepth && c.farPlane > c.nearPlane && c.nearPlane > 0.0f &&
      c.farPlane >= kMinFarPlane) {
    frame.observation = c;
  }
  if (isWorldDepth) frame.candidate = sink.readClipPlanes();
  // Stored last, because the tests above compare with the binding before this one.
  frame.previousTarget = target.id;
  frame.previousDepth = depth.id;
}

void recogniseCopy(PassRecogniser& frame, RecogniserSink& sink) {
  if (frame.state != PassState::SurfacePass) return;
  ++frame.copies;
  if (frame.copies == 1) fire(frame, 0, sink);
  if (frame.copies == 2) fire(frame, 1, sink);
}

void addObservation(ClipPlaneVote& vote, ClipPair observation) {
  // Written so that NaN fails too; a rejected pair leaves the vote as it was.
  if (!(observation.nearPlane > 0.0f && observation.nearPlane < observation.farPlane)) return;
  vote.ring[vote.next] = observation;
  vote.next = (vote.next + 1) % static_cast<int>(vote.ring.size());
  if (vote.filled < static_cast<int>(vote.ring.size())) ++vote.filled;

  int bestSupport = 0;
  for (int i = 0; i < vote.filled; ++i) {
    int support = 0;
    for (int j = 0; j < vote.filled; ++j) {
      if (std::fabs(vote.ring[i].nearPlane - vote.ring[j].nearPlane) < 0.01f &&
          std::fabs(vote.ring[i].farPlane - vote.ring[j].farPlane) < 1.0f) {
        ++support;
      }
    }
    // A finite pair supports itself, and a tie goes to the lower slot. In a full ring, a lone odd
    // pair has 1 vote against 31, while a lasting change from one pair to another wins by its 17th
    // observation at the latest.
    if (support > bestSupport) {
      bestSupport = support;
      vote.current = vote.ring[i];
    }
  }
}

}  // namespace tsn::world_drawing
