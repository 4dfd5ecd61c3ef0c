// Ground markings laid onto whatever surface the game drew. Each marking is a
// box around its ground area and vertical reach; for every pixel the box covers,
// the pixel shader rebuilds the world point the game drew there from its linear
// depth and shades it by the marking's shape, edge, fill and dashes.

#include "common.hlsli"

cbuffer DecalConstants : register(b0)
{
    float4x4 viewProjection;         // column-major, clip = viewProjection * point
    float4x4 inverseViewProjection;
    float3 cameraPosition;           // inches, game axes
    float farPlane;
    float3 cameraForward;
    uint reserved;
    float2 targetSize;               // pixels
    uint sliceCount;                 // the slices and members uploaded; records past
    uint memberCount;                // these are stale
};

// The records, 64 bytes each: position, kind, direction, reach, edge width,
// fill, edge, edge profile, dashes, a, b, c, d.
ByteAddressBuffer markings : register(t0);
Texture2D<float4> mask : register(t1);
Texture2D<float> linearDepth : register(t2);
ByteAddressBuffer slices : register(t3);   // (inner, outer) pairs
ByteAddressBuffer members : register(t4);  // union members, records as above

static const float kNoDistance = 3.4e38;

struct Marking
{
    float3 position;
    int kind;
    float2 direction;
    float reach;
    float edgeWidth;
    uint fill;
    uint edge;
    int profile;
    int dashes;
    float4 sizes;  // a, b, c, d
};

Marking readMarking(ByteAddressBuffer buffer, uint index)
{
    uint offset = index * 64;
    uint4 w0 = buffer.Load4(offset);
    uint4 w1 = buffer.Load4(offset + 16);
    uint4 w2 = buffer.Load4(offset + 32);
    uint4 w3 = buffer.Load4(offset + 48);
    Marking m;
    m.position = asfloat(w0.xyz);
    m.kind = asint(w0.w);
    m.direction = asfloat(w1.xy);
    m.reach = asfloat(w1.z);
    m.edgeWidth = asfloat(w1.w);
    m.fill = w2.x;
    m.edge = w2.y;
    m.profile = asint(w2.z);
    m.dashes = asint(w2.w);
    m.sizes = asfloat(w3);
    return m;
}

// ---------------------------------------------------------------------------
// Vertex shader
// ---------------------------------------------------------------------------

struct VertexOut
{
    float4 position : SV_Position;
    nointerpolation uint index : INDEX;
};

// The marking's ground box along its direction (x) and left perpendicular (y).
void groundBox(Marking m, out float2 least, out float2 most)
{
    float a = m.sizes.x, b = m.sizes.y, c = m.sizes.z, d = m.sizes.w;
    least = float2(0, 0);
    most = float2(0, 0);
    switch (m.kind)
    {
    case 0:
    case 2:
    case 5:
        least = float2(-a, -a);
        most = float2(a, a);
        break;
    case 1:
        least = float2(-a, -b);
        most = float2(a, b);
        break;
    case 3:
    {
        float h = c;
        float e = h >= 0.5 * kPi ? a : a * sin(h);
        float nearX = cos(h) >= 0.0 ? b * cos(h) : a * cos(h);
        least = float2(nearX, -e);
        most = float2(a, e);
        break;
    }
    case 4:
        least = float2(-c, -c);
        most = float2(c, c);
        break;
    case 6:
        least = float2(-c, -d);
        most = float2(c, d);
        break;
    default:
        // An unknown kind gets an empty box: nothing is drawn for it.
        break;
    }
}

VertexOut vertexMain(uint vertexId : SV_VertexID, uint instanceId : SV_InstanceID)
{
    Marking m = readMarking(markings, instanceId);
    float2 least, most;
    groundBox(m, least, most);
    float3 corner = boxCorner(vertexId);
    float2 local = least + (corner.xy + 1.0) * 0.5 * (most - least);
    float2 across = float2(-m.direction.y, m.direction.x);
    float3 world = m.position + float3(local.x * m.direction + local.y * across, corner.z * m.reach);
    VertexOut output;
    output.position = mul(viewProjection, float4(world, 1.0));
    output.index = instanceId;
    return output;
}

// ---------------------------------------------------------------------------
// Signed distances, negative inside, in the shape's ground coordinates
// ---------------------------------------------------------------------------

float circleDistance(float2 p, float radius)
{
    return length(p) - radius;
}

float boxDistance(float2 p, float halfX, float halfY)
{
    float2 q = abs(p) - float2(halfX, halfY);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}

float starDistance(float2 p, float outer, float inner)
{
    float px = max(abs(p.x), abs(p.y)) - outer;
    float py = min(abs(p.x), abs(p.y));
    float2 e = float2(inner * 0.70710677 - outer, inner * 0.70710677);
    float k = clamp((px * e.x + py * e.y) / dot(e, e), 0.0, 1.0);
    float dist = length(float2(px, py) - k * e);
    return e.x * py - e.y * px > 0.0 ? -dist : dist;
}

float ringSectorDistance(float2 p, float inner, float outer, float halfAngle)
{
    float y = abs(p.y);
    float r = length(float2(p.x, y));
    float2 ray = float2(cos(halfAngle), sin(halfAngle));
    float k = clamp(p.x * ray.x + y * ray.y, inner, outer);
    float edgeDistance = length(float2(p.x, y) - k * ray);
    if (atan2(y, p.x) <= halfAngle)
    {
        if (r >= inner && r <= outer)
            return -min(min(r - inner, outer - r), edgeDistance);
        return max(r - outer, inner - r);
    }
    return edgeDistance;
}

float triangleDistance(float2 p, float size)
{
    const float k = 1.7320508;
    float r = size * k * 0.5;
    float u = abs(p.y) - r;
    float v = p.x + r / k;
    if (v * k + u > 0.0)
    {
        float nu = (u - v * k) / 2.0;
        float nv = (-u * k - v) / 2.0;
        u = nu;
        v = nv;
    }
    u -= clamp(u, -2.0 * r, 0.0);
    float d = length(float2(u, v));
    return v > 0.0 ? -d : d;
}

float2 toLocal(Marking m, float3 world)
{
    float2 d = world.xy - m.position.xy;
    return float2(dot(d, m.direction), dot(d, float2(-m.direction.y, m.direction.x)));
}

// The single shapes: a radial disc or a union has no distance of its own here.
float shapeDistance(int kind, float2 p, float4 sizes, out bool known)
{
    known = true;
    switch (kind)
    {
    case 0: return circleDistance(p, sizes.x);
    case 1: return boxDistance(p, sizes.x, sizes.y);
    case 2: return starDistance(p, sizes.x, sizes.y);
    case 3: return ringSectorDistance(p, sizes.y, sizes.x, sizes.z);
    case 5: return triangleDistance(p, sizes.x);
    default: known = false; return kNoDistance;
    }
}

float radialDistance(Marking m, float2 p)
{
    uint first = asuint(m.sizes.x);
    uint count = asuint(m.sizes.y);
    uint available = sliceCount;
    if (count == 0 || first >= available)
        return kNoDistance;
    count = min(count, available - first);
    float r = length(p);
    float t = atan2(p.y, p.x) / (2.0 * kPi);
    t = t < 0.0 ? t + 1.0 : t;
    float f = t * count;
    uint j = uint(floor(f)) % count;
    uint next = (j + 1) % count;
    float2 from = asfloat(slices.Load2((first + j) * 8));
    float2 to = asfloat(slices.Load2((first + next) * 8));
    float2 band = lerp(from, to, frac(f));
    return max(band.x - r, r - band.y);
}

float unionDistance(Marking m, float3 world)
{
    uint first = asuint(m.sizes.x);
    uint count = asuint(m.sizes.y);
    uint available = memberCount;
    if (first >= available)
        return kNoDistance;
    count = min(count, available - first);
    float s = kNoDistance;
    for (uint i = 0; i < count; ++i)
    {
        Marking member = readMarking(members, first + i);
        bool known;
        float d = shapeDistance(member.kind, toLocal(member, world), member.sizes, known);
        // Radial discs, unions and unknown kinds add no area.
        if (known)
            s = min(s, d);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Pixel shader
// ---------------------------------------------------------------------------

float4 unpackColour(uint c)
{
    return float4(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24) / 255.0;
}

// 1 inside a dash, 0 in a gap, antialiased over h; patterns 0 and above 4 are solid.
float dashFactor(int pattern, float u, float h)
{
    float period, dashEnd, secondStart = -1e9, secondEnd = -1e9;
    switch (pattern)
    {
    case 1: period = 90.0; dashEnd = 60.0; break;
    case 2: period = 40.0; dashEnd = 14.0; break;
    case 3: period = 114.0; dashEnd = 60.0; secondStart = 80.0; secondEnd = 94.0; break;
    case 4: period = 116.0; dashEnd = 30.0; secondStart = 46.0; secondEnd = 76.0; break;
    default: return 1.0;
    }
    float q = u - period * floor(u / period);
    float first = saturate(q / h + 0.5) * saturate((dashEnd - q) / h + 0.5);
    float second = saturate((secondEnd - q) / h + 0.5) * saturate((q - secondStart) / h + 0.5);
    return max(first, second);
}

// The training shockwave's damaging ring: a torn, flickering crest.
void shockwaveRing(Marking m, float3 world, float2 p, float r, out float fillFactor, out float edge)
{
    float a = m.sizes.x, b = m.sizes.y;
    float w = max(m.edgeWidth, 0.001);
    float n1 = valueNoise(world.xy / 70.0);
    float n2 = valueNoise(world.xy / 10.0 + 57.0);
    float n3 = valueNoise(world.xy / 10.0 + 211.0);
    float around = atan2(p.y, p.x) / (2.0 * kPi);
    around = around < 0.0 ? around + 1.0 : around;
    float n4 = valueNoiseWrapped(float2(around * 84.0, a * 0.002 + 131.0), 84);
    float k = a - r;
    float thickness = max((a - b) * (0.8 + 0.2 * n1), 0.001);
    fillFactor = smoothCurve(k / (0.25 * w)) *
                 (1.0 - smoothCurve((k + 0.2 * (a - b) * (n2 - 0.5) - 0.75 * thickness) / (0.25 * thickness))) *
                 (0.7 + 0.3 * n3);
    float strength = 0.35 + 0.65 * smoothCurve((n4 - 0.25) * 2.5);
    float crest = (k - w / 2.0) / (w / 2.0);
    edge = min(1.0, max(strength * exp(-2.0 * crest * crest), 0.3 * strength * exp(-max(k, 0.0) / (2.5 * w))));
}

float4 pixelMain(VertexOut input) : SV_Target
{
    Marking m = readMarking(markings, input.index);
    int2 pixel = int2(input.position.xy);
    uint maskByte = uint(mask.Load(int3(pixel, 0)).a * 255.0 + 0.5);
    float depth = linearDepth.Load(int3(pixel, 0));

    float3 world = worldPointAt(input.position.xy, depth, targetSize, inverseViewProjection,
                                cameraPosition, cameraForward, farPlane);
    float2 p = toLocal(m, world);
    float dz = world.z - m.position.z;
    float a = m.sizes.x, b = m.sizes.y;
    float r = length(p);

    float s;
    if (m.kind == 4)
    {
        s = radialDistance(m, p);
    }
    else if (m.kind == 6)
    {
        s = unionDistance(m, world);
    }
    else
    {
        bool known;
        s = shapeDistance(m.kind, p, m.sizes, known);
    }

    float g = max(fwidth(s), 0.001);
    float coverage = 1.0 - smoothCurve((s + g) / g);

    float dashes = 1.0;
    if (m.kind != 4 && m.kind != 6)
    {
        float u = a + p.x;
        dashes = dashFactor(m.dashes, u, max(fwidth(u), 0.001));
    }

    float w = m.edgeWidth;
    float ring = saturate((r - b) / max(a - b, 0.001));
    float edge;
    float fillFactor = 1.0;
    float beamFade = 1.0;
    switch (m.profile)
    {
    case 1:
        edge = ring;
        break;
    case 2:
        edge = saturate(s / max(w, 0.001) + 1.0);
        break;
    case 3:
        edge = ring < 0.75 ? smoothCurve(min(4.0 * ring / 3.0, 1.0)) : smoothCurve(min(4.0 * (1.0 - ring), 1.0));
        break;
    case 4:
        edge = smoothCurve((abs(p.y) - b + g + w) / g);
        beamFade = saturate((1.0 - (a + p.x) / max(2.0 * a, 0.001)) * 3.030303);
        break;
    case 5:
        shockwaveRing(m, world, p, r, fillFactor, edge);
        break;
    default:
        edge = smoothCurve((s + w + g) / g);
        break;
    }

    // The game marks surfaces that take no markings (characters) with an odd byte.
    if (maskByte & 1)
        discard;

    float vertical = saturate((m.reach - abs(dz)) / (0.25 * m.reach));
    float4 fill = unpackColour(m.fill);
    fill.a *= fillFactor;
    float4 colour = fill + edge * (unpackColour(m.edge) - fill);
    float alpha = colour.a * coverage * vertical * dashes * beamFade;
    if (!(alpha > 0.002))
        discard;
    return float4(colour.rgb, alpha);
}
