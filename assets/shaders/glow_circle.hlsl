// Glowing emblems on an arc: a triangle outline and three dots (chosen by the
// pattern's bits) standing upright on a strip of twelve quads along an arc of
// the circle. The emblem shows only on scene surfaces close to the strip, as
// if projected onto them, with a pulse and a little relief.

#include "glow.hlsli"

struct CircleVertex
{
    float4 position : SV_Position;
    float2 coordinates : TEXCOORD0;  // arc coordinate, height (inches)
    float depth : TEXCOORD1;
    float3 normal : TEXCOORD2;       // radial, away from the circle's centre
    float3 world : TEXCOORD3;
    float4 colour : COLOR0;          // colour, intensity
    float4 shape : COLOR1;           // width, pattern, centre phase
};

CircleVertex circleVertex(uint id : SV_VertexID)
{
    uint item = id / 72;
    uint quad = (id % 72) / 6;
    float2 corner = quadCorner(id);
    float4 centre = itemPart(item, 0);  // centre, radius
    float4 shape = itemPart(item, 1);   // orientation, width, pattern
    float4 colour = itemPart(item, 2);  // colour, intensity

    float radius = centre.w;
    float width = shape.z;
    float3 toward = float3(shape.x, shape.y, 0.0);
    float halfArc = min(1.5 * radius, 0.5773503 * width + 10.0);
    float s = -halfArc + 2.0 * halfArc * (float(quad) + (corner.x + 1.0) * 0.5) / 12.0;
    float angle = s / radius;
    float3 circleCentre = centre.xyz - toward * radius;
    float3 normal = toward * cos(angle) + float3(-toward.y, toward.x, 0.0) * sin(angle);
    float reach = width * 0.5 + 10.0;
    float h = lerp(-reach, reach, corner.y);
    float3 world = circleCentre + normal * radius - float3(0.0, 0.0, h);

    CircleVertex output;
    output.position = project(world);
    output.coordinates = float2(s, h);
    output.depth = glowDepth(world);
    output.normal = normal;
    output.world = world;
    output.colour = colour;
    output.shape = float4(width, shape.w, centrePhase(centre.xyz), 0.0);
    return output;
}

// Distance from p to the segment a-b.
float segmentDistance(float2 p, float2 a, float2 b)
{
    float2 ab = b - a;
    float t = saturate(dot(p - a, ab) / dot(ab, ab));
    return length(p - a - ab * t);
}

struct Emblem
{
    float fills[4];      // top dot, dot at +s, dot at -s, outline
    float outside[4];    // distance outside each element
};

Emblem emblemAt(float2 p, float width, float soft)
{
    Emblem e;
    float2 apex = float2(0.0, 2.0 * width / 3.0);
    float2 right = float2(0.5773503 * width, -width / 3.0);
    float2 left = float2(-0.5773503 * width, -width / 3.0);
    float edge = min(min(segmentDistance(p, apex, right), segmentDistance(p, right, left)),
                     segmentDistance(p, left, apex));
    e.fills[3] = 1.0 - smoothCurve(edge / soft);
    e.outside[3] = max(edge - soft, 0.0);

    float dotRadius = 0.12 * width;
    float2 dots[3] = {float2(0.0, 0.28 * width), float2(0.2424871 * width, -0.14 * width),
                      float2(-0.2424871 * width, -0.14 * width)};
    [unroll] for (int i = 0; i < 3; ++i)
    {
        float distance = length(p - dots[i]);
        e.fills[i] = 1.0 - smoothCurve(distance / dotRadius);
        e.outside[i] = max(distance - dotRadius, 0.0);
    }
    return e;
}

float emblemRelief(float2 p, float width, float soft)
{
    Emblem e = emblemAt(p, width, soft);
    return max(max(e.fills[0], e.fills[1]), max(e.fills[2], e.fills[3]));
}

float4 circlePixel(CircleVertex input) : SV_Target
{
    float2 sh = input.coordinates;
    float width = input.shape.x;
    float footprint = length(float2(abs(ddx(sh.x)) + abs(ddy(sh.x)), abs(ddx(sh.y)) + abs(ddy(sh.y))));

    // Contact: how close the scene's surface lies to the strip, along its normal.
    float3 ray = normalize(input.world - cameraPosition);
    float3 normal = normalize(input.normal);
    float gap = sceneDepthAt(input.position) - input.depth;
    float alongRay = gap / max(dot(ray, cameraForward), 0.05);
    float contact = 1.0 - smoothCurve((abs(dot(ray, normal)) * alongRay - 4.0) / 4.0);
    if (gap < -20.0)
        contact = 0.0;
    if (contact <= 0.0)
        discard;

    float soft = max(footprint, 0.04 * width);
    float sharp = 0.04 * width / soft;
    float2 p = float2(sh.x, sh.y + width / 6.0);
    Emblem e = emblemAt(p, width, soft);
    float relief = max(max(e.fills[0], e.fills[1]), max(e.fills[2], e.fills[3]));

    float step = max(footprint * 0.5, 0.3);
    float2 gradient = float2(
        emblemRelief(p + float2(step, 0.0), width, soft) - emblemRelief(p - float2(step, 0.0), width, soft),
        emblemRelief(p + float2(0.0, step), width, soft) - emblemRelief(p - float2(0.0, step), width, soft)) /
        (2.0 * step);
    float3 bumped = normalize(float3(2.2 * 0.04 * width * gradient, 1.0));
    float shade = sharp * (dot(bumped, float3(0.3301817, 0.8004404, 0.5002753)) - 0.5002753);

    uint pattern = uint(round(input.shape.y));
    float fill = 0.0, glow = 0.0;
    [unroll] for (int i = 0; i < 4; ++i)
    {
        if ((pattern >> i) & 1u)
        {
            fill = max(fill, e.fills[i]);
            glow = max(glow, max(e.fills[i], 0.35 * exp(-e.outside[i] / 3.0)));
        }
    }

    float cycle = fraction(0.6 * clock + input.shape.z);
    float first = (cycle - 0.15) * 14.28571, second = (cycle - 0.38) * 14.28571;
    float pulse = min(1.0, exp(-first * first) + 0.6 * exp(-second * second));
    float brightness = (0.7 + 0.3 * pulse) * input.colour.a;

    float3 light = contact * ((input.colour.rgb * glow + 0.35 * fill * fill) * brightness +
                              0.18 * saturate(shade) * (1.0 - fill));
    float alpha = contact * (1.0 - fill) * saturate(0.55 * sharp * relief + 0.55 * saturate(-shade));
    return float4(light, alpha);
}
