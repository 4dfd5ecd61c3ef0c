/*
 * Gathers the objects that the pipeline functions return, and one state keeper, into the set that
 * the core draws through. The keeper holds the game's bindings from save to restore.
 */
#include "drawing/pipelines.h"

#include "drawing/decal_pipeline.h"
#include "drawing/flame_pipeline.h"
#include "drawing/fog_pipeline.h"
#include "drawing/glow_pipeline.h"
#include "drawing/model_pipeline.h"
#include "drawing/picture_pipeline.h"
#include "drawing/quad_renderer.h"
#include "drawing/saved_state.h"
#include "drawing/shape_pipeline.h"

namespace tsn::graphics {
namespace {

class SavedStateKeeper final : public StateKeeper {
 public:
  void save(ID3D11DeviceContext* context) override { captureState(context, saved_); }
  void restore(ID3D11DeviceContext* context) override { restoreState(context, saved_); }
  // Null before a save and after a restore; the reference stays the keeper's.
  ID3D11RenderTargetView* savedTarget() const override { return saved_.targets[0]; }

 private:
  SavedState saved_;
};

}  // namespace

// Every pipeline draws on the device.
const Pipelines& builtPipelines() {
  static SavedStateKeeper state;
  // Built on the first call; it holds bare pointers, so its members must outlive it.
  static const Pipelines set{&shapePipeline(), &modelPipeline(), &decalPipeline(), &fogPipeline(),
                             &flamePipeline(), &glowPipeline(), &picturePipeline(), &quadRenderer(),
                             &state};
  return set;
}

}  // namespace tsn::graphics
