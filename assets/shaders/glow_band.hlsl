// Glowing bands: an upright ring of 128 quads whose light rises in slanted
// tongues, reaching 30 inches below its centre into the ground.

#include "glow.hlsli"

struct RingVertex
{
    float4 position : SV_Position;
    float2 coordinates : TEXCOORD0;  // around (0..1), height above the centre (inches)
    float depth : TEXCOORD1;
    float3 normal : TEXCOORD2;
    float3 world : TEXCOORD3;
    float4 colour : COLOR0;          // colour, intensity
    float4 shape : COLOR1;           // height, opacity, radius, 97 x centre phase
};

RingVertex bandVertex(uint id : SV_VertexID)
{
    uint item = id / 768;
    uint quad = (id % 768) / 6;
    float2 corner = quadCorner(id);
    float4 centre = itemPart(item, 0);  // centre, radius
    float4 shape = itemPart(item, 1);   // height, intensity, opacity
    float4 colour = itemPart(item, 2);

    float around = (float(quad) + (corner.x + 1.0) * 0.5) / 128.0;
    float angle = kTwoPi * around;
    float3 normal = float3(cos(angle), sin(angle), 0.0);
    float height = lerp(-30.0, shape.x, corner.y);
    float3 world = centre.xyz + normal * centre.w - float3(0.0, 0.0, height);

    RingVertex output;
    output.position = project(world);
    output.coordinates = float2(around, height);
    output.depth = glowDepth(world);
    output.normal = normal;
    output.world = world;
    output.colour = float4(colour.rgb, shape.y);
    output.shape = float4(shape.x, shape.z, centre.w, 97.0 * centrePhase(centre.xyz));
    return output;
}

float4 bandPixel(RingVertex input) : SV_Target
{
    float around = input.coordinates.x, y = input.coordinates.y;
    float height = input.shape.x, opacity = input.shape.y, radius = input.shape.z;
    float noise = ringNoise(around + 0.2 * y / (kTwoPi * radius), (y - 300.0 * clock) / 160.0 + input.shape.w,
                            radius, 40.0);
    float s = smoothCurve((noise - 0.35) / 0.45);
    float up = saturate(y / height);
    float tongues = 1.0 - smoothCurve(4.0 * (up - (0.35 + 0.4 * noise)));
    float3 ray = normalize(input.world - cameraPosition);
    float body = tongues * pow(1.0 - up, 1.2) * min(3.0, 1.0 / max(abs(dot(ray, input.normal)), 0.001));
    float fade = saturate((sceneDepthAt(input.position) - input.depth) / 24.0) * saturate(1.0 + y / 30.0);
    body *= fade;
    float glow = (0.3 + 0.7 * s) * body + 0.6 * fade * exp(-max(y, 0.0) / 40.0);
    return float4(glow * input.colour.a * input.colour.rgb, saturate(body * (0.25 + 0.75 * s) * opacity));
}
