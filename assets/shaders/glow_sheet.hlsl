// Glowing sheets: 512 particles a record, born where a travelling front was,
// thrown outward, upward and around by the layer's style and reborn every
// 1.4 periods while the front still travels. Particles of the same seed are
// the same on every client.

#include "glow.hlsli"

struct SheetVertex
{
    float4 position : SV_Position;
    float2 corner : TEXCOORD0;  // -1..1 both ways
    float depth : TEXCOORD1;
    float4 colour : COLOR0;     // colour x intensity, life alpha
    float4 shape : COLOR1;      // half size, particle shape, its own random number
    float4 style : COLOR2;      // brightness, darkening, flicker depth
};

SheetVertex sheetVertex(uint id : SV_VertexID)
{
    uint item = id / 3072;
    int particle = int((id % 3072) / 6);
    float2 corner = quadCorner(id);
    float4 front = itemPart(item, 0);   // centre, speed
    float4 timing = itemPart(item, 1);  // elapsed, range, seed, layer opacity
    float4 colour = itemPart(item, 2);  // colour, intensity
    float4 layer = itemPart(item, 3);   // lower, upper, strength, particle shape
    float4 sv1to4 = itemPart(item, 4);
    float4 sv5to8 = itemPart(item, 5);
    float4 sv9to12 = itemPart(item, 6);

    float speed = front.w, elapsed = timing.x, range = timing.y;
    int seed = int(round(timing.z));
    float period = 1.4 * sv1to4.x;
    float offset = period * latticeHash(particle, seed);
    // The latest cycle that began before the front stopped travelling.
    float cycle = min(floor((range / speed - offset) / period), floor((elapsed - offset) / period));
    int cycleSeed = int(7907u * uint(max(cycle, 0.0))) + seed;
    float4 random1to4 = float4(latticeHash(particle, cycleSeed + 7919), latticeHash(particle, cycleSeed + 2 * 7919),
                               latticeHash(particle, cycleSeed + 3 * 7919), latticeHash(particle, cycleSeed + 4 * 7919));
    float4 random5to8 = float4(latticeHash(particle, cycleSeed + 5 * 7919), latticeHash(particle, cycleSeed + 6 * 7919),
                               latticeHash(particle, cycleSeed + 7 * 7919), latticeHash(particle, cycleSeed + 8 * 7919));

    float born = cycle * period + offset;
    float age = elapsed - born;
    float life = sv1to4.x * (0.6 + 0.8 * random1to4.x);
    float lived = age / life;

    float theta = kTwoPi * random1to4.y;
    float3 outward = float3(cos(theta), sin(theta), 0.0);
    float3 birth = front.xyz + outward * speed * born;
    birth.z -= layer.x + random1to4.z * (layer.y - layer.x);

    float3 velocity0 = outward * speed * sv1to4.w * (0.5 + random1to4.w) +
                       float3(0.0, 0.0, -1.0) * sv5to8.x * (0.5 + random5to8.x) +
                       float3(-sin(theta), cos(theta), 0.0) * sv5to8.y * (2.0 * random5to8.y - 1.0);
    float drag = sv5to8.z;
    float fall = sv5to8.w;
    float travelled = drag > 0.001 ? (1.0 - exp(-drag * age)) / drag : age;
    float3 world = birth + velocity0 * travelled;
    world.z += 0.5 * fall * age * age;
    float3 velocity = velocity0 * exp(-drag * age) + float3(0.0, 0.0, fall * age);

    float halfSize = sv1to4.y * (0.6 + 0.8 * random5to8.z) * (1.0 + sv1to4.z * saturate(lived));

    float speedNow = length(velocity);
    float3 heading = speedNow > 0.001 ? velocity / speedNow : float3(0.0, 0.0, -1.0);
    float3 across = cross(heading, cameraPosition - world);
    float3 longAxis, side;
    if (sv9to12.x > 0.0 && dot(across, across) > 0.0001)
    {
        // A streak along the motion.
        longAxis = heading * (1.0 + 0.01 * sv9to12.x * speedNow);
        side = normalize(across);
    }
    else
    {
        float3 view = normalize(world - cameraPosition);
        float3 flat = float3(-view.y, view.x, 0.0);
        side = dot(flat, flat) > 1e-8 ? normalize(flat) : float3(1.0, 0.0, 0.0);
        longAxis = normalize(cross(side, view));
    }
    float3 position = world + halfSize * (longAxis * (2.0 * corner.y - 1.0) + side * corner.x);

    bool drawn = float(particle) < 512.0 * timing.w && cycle >= 0.0 && lived < 1.0;
    float alpha = (1.0 - smoothCurve(2.0 * (lived - 0.5))) * smoothCurve(20.0 * lived) * layer.z;

    SheetVertex output;
    output.position = drawn ? project(position) : kCollapsed;
    output.corner = float2(corner.x, 2.0 * corner.y - 1.0);
    output.depth = glowDepth(position);
    output.colour = float4(colour.rgb * colour.w, alpha);
    output.shape = float4(halfSize, layer.w, random5to8.w, 0.0);
    output.style = float4(sv9to12.y, sv9to12.z, sv9to12.w, 0.0);
    return output;
}

float4 sheetPixel(SheetVertex input) : SV_Target
{
    float2 p = input.corner;
    float r = length(p);
    float own = input.shape.z;
    float shapeNumber = round(input.shape.y);
    float value;
    if (shapeNumber < 0.5)
    {
        value = exp(-3.5 * r * r);
    }
    else
    {
        float noise = valueNoiseWrapped(float2(2.5 * p.x + 61.0 * own, 2.5 * p.y + 61.0 * own), 1024);
        value = shapeNumber < 1.5 ? (0.4 + 0.6 * noise) * pow(max(0.0, 1.0 - r), 1.5)
                                  : 1.0 - smoothCurve(5.0 * (r + 0.4 * (noise - 0.5) - 0.55));
    }
    float w = value * input.colour.a *
              saturate((sceneDepthAt(input.position) - input.depth) / max(input.shape.x, 4.0));
    float flicker = 0.5 + 0.5 * sin(kTwoPi * (2.0 * clock + own));
    float brightness = input.style.x, darkening = input.style.y, flickerDepth = input.style.z;
    return float4(w * input.colour.rgb * (brightness * (1.0 - flickerDepth * flicker) + darkening),
                  w * darkening);
}
