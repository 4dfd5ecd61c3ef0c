// Splats: a pack's set of glowing streaks and points, swaying, twinkling and
// revealed by the placement's mode (a sweep, a burst or a stepped reveal);
// hidden behind a skin drawn before them in the same moment.
//
// The pack data (vertex shader resource 1): splat i is elements 2i (position,
// size) and 2i + 1 (axis, then its id plus a fraction that orders it in the set).

#include "glow.hlsli"

StreakVertex splatVertex(uint id : SV_VertexID)
{
    StreakVertex output = noStreak();

    uint quad = id / 6;
    float2 corner = quadCorner(id);
    uint count = max(1u, uint(round(itemPart(0, 5).w)));
    uint item = quad / count;
    uint splat = quad % count;
    Placement placement = placementOf(item);
    float4 colour = itemPart(item, 4);  // colour, intensity
    float4 values = itemPart(item, 5);  // opacity, drift, seed, set size
    float4 more = itemPart(item, 6);    // tail, 0, width, jitter
    float4 mode = itemPart(item, 7);    // mode, phase, mode amount, jitter rate

    float4 body = packData.Load(int(2u * splat));
    float4 axisAndOrder = packData.Load(int(2u * splat + 1u));
    int splatId = int(floor(axisAndOrder.w));
    float order = axisAndOrder.w - floor(axisAndOrder.w);
    float seed = values.z;
    int seedInt = int(round(seed));
    float own = latticeHash(splatId, seedInt);

    float tick = floor(clock * mode.w);
    int jitterKey = 131 * int(tick) + 7 * splatId;
    float3 jitter = 2.0 * float3(latticeHash(jitterKey, seedInt), latticeHash(jitterKey + 1, seedInt),
                                 latticeHash(jitterKey + 2, seedInt)) - 1.0;
    float swayTime = clock - 0.6 * order;
    float3 sway = 0.6 * sin(kTwoPi * swayTime * float3(0.13, 0.11, 0.09) + seed * float3(1.0, 1.7, 2.3)) +
                  0.4 * sin(kTwoPi * swayTime * float3(0.23, 0.19, 0.17) + own * float3(6.3, 9.1, 4.3));
    float3 point0 = body.xyz + sway * order * order * values.y + jitter * more.w;

    float progress = fraction(own + mode.y);
    float amount = mode.z;
    int kind = int(round(mode.x));
    float visible = 1.0;
    float widen = 1.0;
    if (kind == 1)
    {
        // A sweep along the set's order.
        float eased = progress + 0.6 * (progress * progress - progress);
        float x = (eased * (1.0 + amount) - order) / max(0.001, amount);
        visible = (x >= 0.0 ? 1.0 : 0.0) * (1.0 - smoothCurve(2.0 * (x - 0.5))) * smoothCurve(min(10.0 * progress, 1.0));
        widen = 1.0 + 1.5 * (1.0 - saturate(x));
    }
    else if (kind == 2)
    {
        // A burst from the set's origin.
        float remaining = 1.0 - progress;
        point0 *= 1.0 + amount * (1.0 - remaining * remaining * remaining);
        visible = smoothCurve(min(25.0 * progress, 1.0)) * (1.0 - smoothCurve(max((progress - 0.55) / 0.45, 0.0)));
    }
    else if (kind == 3)
    {
        // Revealed in steps of 1 / amount of the set.
        if (progress < 0.04)
            visible = 1.0 - smoothCurve(min(progress / 0.03, 1.0));
        else
            visible = min(1.0, ceil(saturate((progress - 0.04) * 20.0) * amount) / max(1.0, amount)) >= order ? 1.0 : 0.0;
    }

    float3 world = placePoint(placement, point0);
    float3 axis = placeVector(placement, axisAndOrder.xyz);
    float halfLength = length(axis);
    float3 direction = halfLength > 0.0001 ? axis / halfLength : float3(0.0, 0.0, 1.0);
    float scale = length(placement.c0.xyz);
    float3 side = sideOf(direction, world);
    float perInch = pixelsPerInch(world, side);
    float halfWidth = 0.5 * body.w * scale * more.z * widen;
    float drawnWidth = max(0.75 / perInch, halfWidth);

    float twinkle = 1.0 - 0.45 * (0.5 + 0.5 * sin(kTwoPi * (5.0 * order + own)));
    float tail = more.x;
    float shown = smoothCurve(min(12.5 * order, 1.0)) * (1.0 - smoothCurve((order - tail) / (1.0 - tail)));
    float wave = 0.5 + 0.5 * cos(kTwoPi * (0.35 * clock - 1.5 * order + own));
    float pulse = 1.0 + 0.6 * wave * wave * wave * wave;
    float value = shown * twinkle * (halfWidth / drawnWidth) * (0.5 + 0.5 * own);
    float total = value * hiddenBehindCover(world, scale) * visible;
    if (glowDepth(world) <= 0.0)
        return output;

    float along = (drawnWidth + halfLength) * (2.0 * corner.y - 1.0);
    float across = drawnWidth * corner.x;
    float3 position = world + direction * along + side * across;
    output.position = project(position);
    output.offsets = float2(along, across);
    output.depth = glowDepth(position);
    output.colour = float4(colour.rgb * colour.w * pulse * total, total * values.x);
    output.size = float2(halfLength, drawnWidth);
    return output;
}
