#include "drawing/pipelines.h"

#include "drawing/decal_pipeline.h"
#include "drawing/glow_pipeline.h"
#include "drawing/model_pipeline.h"
#include "drawing/quad_renderer.h"
#include "drawing/saved_state.h"
#include "drawing/shape_pipeline.h"

namespace tsn::graphics {
namespace {

class SavedStateKeeper final : public StateKeeper {
 public:
  void save(ID3D11DeviceContext* context) override { captureState(context, saved_); }
  void restore(ID3D11DeviceContext* context) override { restoreState(context, saved_); }
  ID3D11RenderTargetView* savedTarget() const override { return saved_.targets[0]; }

 private:
  SavedState saved_;
};

}  // namespace

// The shapes, ground markings, models, quads and glows draw on the device; the
// other pipelines are not in this version yet, so they report themselves as not
// drawn and nothing is queued for them.
const Pipelines& builtPipelines() {
  static NotBuilt<FogDrawing> fog;
  static NotBuilt<FlameDrawing> flames;
  static NotBuilt<PictureDrawing> pictures;
  static SavedStateKeeper state;
  static const Pipelines set{&shapePipeline(), &modelPipeline(), &decalPipeline(), &fog, &flames,
                             &glowPipeline(), &pictures, &quadRenderer(), &state};
  return set;
}

}  // namespace tsn::graphics
