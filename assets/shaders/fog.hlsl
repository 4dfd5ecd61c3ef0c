// A volume of fog over the whole picture, in one full-screen triangle. For each
// pixel the ray from the camera to the surface the game drew there is marched in
// segments that lengthen with distance; the fog thickens below a floor map of
// heights, is cut off behind a front that moves with the wind, is broken up by
// a tiling noise volume (patchy fog) and is lit by up to 32 lamps, each of
// whose light along the ray is integrated in closed form where it can be.
//
// The output is (in-scattered light, what is left of the world behind): the
// blend adds the colour to the picture scaled by the alpha.

#include "common.hlsli"

cbuffer FogConstants : register(b0)
{
    float4x4 inverseViewProjection;  // column-major
    float3 cameraPosition;           // inches, game axes (z down)
    float farPlane;
    float3 cameraForward;
    float clock;                     // seconds, modulo 3600
    float2 targetSize;               // pixels
    float density;
    float opacity;                   // how much of the sky the fog's colour covers
    float3 fogColour;
    uint lightCount;
    float3 drift;                    // inches per second
    float layerValue;
    float2 frontPoint;
    float pointHeight;
    float layerDistance;             // at least 1
    float2 windDirection;            // unit
    float2 floorFirstCorner;
    float2 floorSecondCorner;
    uint2 unused;
    // The light table follows; the shaders read its copy in t3.
};

Texture2D<float> linearDepth : register(t0);
Texture3D<float> noiseVolume : register(t1);
Texture2D<float> floorMap : register(t2);
// The lights as in the constant buffer, light i in elements 4i to 4i + 3:
// (position, size), (colour, intensity), (direction, cone cosine), (reach, 0,
// 0, 0). A buffer, since the compiler copies a constant array that a loop
// indexes into temporaries, the whole table for every pixel.
Buffer<float4> lightTable : register(t3);
SamplerState wrapSampler : register(s0);
SamplerState clampSampler : register(s1);

static const float kHeightScale = 1.0 / 600.0;  // per inch above the floor
static const float kLongest = 20000.0;           // inches; the sky's distance
static const float kLeastTransmittance = 1.0 / 4096.0;
static const float kLn4096 = 8.3177662;
static const uint kMostSegments = 24;

float square(float x)
{
    return x * x;
}

// Away from zero by at least the given amount, keeping the sign.
float awayFromZero(float x, float least)
{
    return abs(x) < least ? (x < 0.0 ? -least : least) : x;
}

// ---------------------------------------------------------------------------
// The fog at a point
// ---------------------------------------------------------------------------

float floorHeightAt(float2 p)
{
    float2 span = float2(awayFromZero(floorSecondCorner.x - floorFirstCorner.x, 0.001),
                         awayFromZero(floorSecondCorner.y - floorFirstCorner.y, 0.001));
    // Sampled at mip 0: gradients inside the early-ending march are undefined.
    return floorMap.SampleLevel(clampSampler, (p - floorFirstCorner) / span, 0);
}

// The noise at a point, drifting with the clock.
float noiseAt(float3 p)
{
    float coarse = noiseVolume.SampleLevel(wrapSampler, (p - drift * clock) / 1000.0, 0);
    float fine = noiseVolume.SampleLevel(wrapSampler, (p - 1.6 * drift * clock) / 290.0, 0);
    return 0.65 * coarse + 0.35 * fine;
}

float frontWeight(float3 p, float noise, bool patchy)
{
    float along = dot(p.xy - frontPoint, windDirection);
    if (patchy)
        along -= 1500.0 * (noise - 0.5);
    return smoothCurve((750.0 - along) / 1500.0);
}

// The layer near the floor, per inch, before the front and the noise.
float layerShape(float height)
{
    float low = 1.5 * layerDistance;
    return smoothCurve((height - low) / awayFromZero(300.0 - low, 0.001)) * layerValue;
}

// Height above the fog's floor at a point (0 below it; z points down).
float heightAbove(float3 p, float floorHeight)
{
    return max(floorHeight - p.z, 0.0);
}

// Extinction per inch at a point: the base and the layer.
float extinctionAt(float3 p, bool patchy)
{
    float h = heightAbove(p, floorHeightAt(p.xy));
    float base = density * exp(-kHeightScale * h);
    float noise = 0.5;
    float breakUp = 0.0;
    if (patchy)
    {
        noise = noiseAt(p);
        breakUp = smoothCurve(2.0 * (noise - 0.25)) - 1.0;
    }
    float layer = layerShape(h) * frontWeight(p, noise, patchy);
    if (patchy)
    {
        base *= 1.0 + 0.95 * breakUp;
        layer *= 1.0 + 0.8 * breakUp;
    }
    return base + layer;
}

// The integral of exp(-k g) over a length along which the height above the
// floor g runs linearly from ga to gb, both at or above 0.
float aboveFloorIntegral(float ga, float gb, float len)
{
    float dg = gb - ga;
    if (abs(kHeightScale * dg) < 1e-4)
        return len * exp(-kHeightScale * 0.5 * (ga + gb));
    return len * (exp(-kHeightScale * ga) - exp(-kHeightScale * gb)) / (kHeightScale * dg);
}

// The even fog's base extinction integrated exactly over the ray from sa to sb,
// against a floor height taken at the segment's sample point: below the floor the
// full density, above it falling off with height, split where the ray crosses it.
float evenBaseDepth(float3 ray, float sa, float sb, float floorHeight)
{
    float ga = floorHeight - (cameraPosition.z + ray.z * sa);
    float gb = floorHeight - (cameraPosition.z + ray.z * sb);
    float len = sb - sa;
    float integral;
    if (ga <= 0.0 && gb <= 0.0)
        integral = len;
    else if (ga >= 0.0 && gb >= 0.0)
        integral = aboveFloorIntegral(ga, gb, len);
    else
    {
        float t = ga / (ga - gb);  // where the ray crosses the floor height
        if (ga > 0.0)
            integral = aboveFloorIntegral(ga, 0.0, len * t) + len * (1.0 - t);
        else
            integral = len * t + aboveFloorIntegral(0.0, gb, len * (1.0 - t));
    }
    return density * integral;
}

// ---------------------------------------------------------------------------
// Lamps
// ---------------------------------------------------------------------------

struct Lamp
{
    float3 position;
    float size;
    float3 colour;  // times intensity
    float3 axis;
    float cone;     // cosine
    float reach;
};

Lamp lampAt(uint i)
{
    float4 a = lightTable.Load(i * 4);
    float4 b = lightTable.Load(i * 4 + 1);
    float4 c = lightTable.Load(i * 4 + 2);
    float4 d = lightTable.Load(i * 4 + 3);
    Lamp lamp;
    lamp.position = a.xyz;
    lamp.size = a.w;
    lamp.colour = b.rgb * b.a;
    lamp.axis = c.xyz;
    lamp.cone = c.w;
    lamp.reach = max(d.x, 0.001);
    return lamp;
}

bool isSpot(Lamp lamp)
{
    return lamp.cone > -0.999;
}

// A spot's weight by the cosine of the angle off its axis: full inside the
// innermost cone, 12 % out to the 0.3 cone and soft edges between.
float spotWeight(float cosine, float innerCone)
{
    float side = smoothCurve(cosine / 0.3);
    float edge = smoothCurve((cosine - innerCone) / max(0.5 * (1.0 - innerCone), 1e-5));
    return 0.12 * side + (1.0 - 0.12 * side) * edge;
}

// The ray's lamp integral over theta, where x = tan(theta) = (s - s0) / sqrt(A),
// for a weight of 1: the integral of (B - k x^2)^2 / (1 + x^2) dx.
float closedForm(float x, float theta, float b, float k)
{
    return square(b + k) * theta - (2.0 * b * k + k * k) * x + k * k * x * x * x / 3.0;
}

// What a lamp's light is worth along the ray at theta: its weight times its
// falloff, and the distance along the ray.
struct LampSample
{
    float s;
    float g;
};

LampSample lampSampleAt(Lamp lamp, float3 ray, float s0, float h2, float rootA, float theta)
{
    LampSample at;
    float x = tan(theta);
    at.s = s0 + rootA * x;
    float d2 = h2 + square(at.s - s0);
    float falloff = square(max(0.0, 1.0 - d2 / square(lamp.reach)));
    float weight = 1.0;
    if (isSpot(lamp))
    {
        float3 fromLamp = cameraPosition + ray * at.s - lamp.position;
        float cosine = dot(fromLamp, lamp.axis) / max(sqrt(d2), 1.0);
        weight = spotWeight(cosine, max(0.3, lamp.cone));
    }
    at.g = weight * falloff;
    return at;
}

// Gauss-Legendre quadrature of the lamp's worth over theta0..theta1.
float gauss3(Lamp lamp, float3 ray, float s0, float h2, float rootA, float theta0, float theta1)
{
    float mid = 0.5 * (theta0 + theta1);
    float halfSpan = 0.5 * (theta1 - theta0);
    float sum = 0.8888889 * lampSampleAt(lamp, ray, s0, h2, rootA, mid).g;
    sum += 0.5555556 * lampSampleAt(lamp, ray, s0, h2, rootA, mid - 0.7745967 * halfSpan).g;
    sum += 0.5555556 * lampSampleAt(lamp, ray, s0, h2, rootA, mid + 0.7745967 * halfSpan).g;
    return sum * halfSpan;
}

float gauss5(Lamp lamp, float3 ray, float s0, float h2, float rootA, float theta0, float theta1)
{
    float mid = 0.5 * (theta0 + theta1);
    float halfSpan = 0.5 * (theta1 - theta0);
    float sum = 0.5688889 * lampSampleAt(lamp, ray, s0, h2, rootA, mid).g;
    sum += 0.4786287 * lampSampleAt(lamp, ray, s0, h2, rootA, mid - 0.5384693 * halfSpan).g;
    sum += 0.4786287 * lampSampleAt(lamp, ray, s0, h2, rootA, mid + 0.5384693 * halfSpan).g;
    sum += 0.2369269 * lampSampleAt(lamp, ray, s0, h2, rootA, mid - 0.9061798 * halfSpan).g;
    sum += 0.2369269 * lampSampleAt(lamp, ray, s0, h2, rootA, mid + 0.9061798 * halfSpan).g;
    return sum * halfSpan;
}

// The two roots of a s^2 + 2 b s + c = 0, or -1 for a root there is not.
float2 quadraticRoots(float a, float b, float c)
{
    if (abs(a) < 1e-6)
        return float2(abs(b) > 1e-12 ? -c / (2.0 * b) : -1.0, -1.0);
    float disc = b * b - a * c;
    if (disc < 0.0)
        return float2(-1.0, -1.0);
    float root = sqrt(disc);
    return float2((-b - root) / a, (-b + root) / a);
}

// Where the ray crosses the cones of the given cosines around the spot's axis
// (both roots of each; crossings of the cones' far sides only add cuts).
void coneCrossings(Lamp lamp, float3 ray, float3 cosines, out float3 first, out float3 second)
{
    float3 o = cameraPosition - lamp.position;
    float oa = dot(o, lamp.axis);
    float ra = dot(ray, lamp.axis);
    float oRay = dot(o, ray);
    float oo = dot(o, o);
    float3 qq = cosines * cosines;
    float3 a = ra * ra - qq;
    float3 b = oa * ra - qq * oRay;
    float3 c = oa * oa - qq * oo;
    float2 x = quadraticRoots(a.x, b.x, c.x);
    float2 y = quadraticRoots(a.y, b.y, c.y);
    float2 z = quadraticRoots(a.z, b.z, c.z);
    first = float3(x.x, y.x, z.x);
    second = float3(x.y, y.y, z.y);
}

// The smallest cut above from, or to when none lies between.
float nextCut(float from, float to, float3 first, float3 second)
{
    float next = to;
    [unroll] for (uint i = 0; i < 3; ++i)
    {
        if (first[i] > from && first[i] < next)
            next = first[i];
        if (second[i] > from && second[i] < next)
            next = second[i];
    }
    return next;
}

// ---------------------------------------------------------------------------
// The march
// ---------------------------------------------------------------------------

struct March
{
    float3 scattered;
    float transmittance;
    float end;  // where the transmittance would have reached 1/4096, or the ray's length
    float startTransmittance[kMostSegments];
    float meanExtinction[kMostSegments];
};

float segmentEnd(float rayLength, uint n, uint count)
{
    return rayLength * square(float(n) / float(count));
}

float transmittanceAt(March march, float s, float rayLength, uint count)
{
    uint i = min(uint(floor(float(count) * sqrt(max(s, 0.0) / rayLength))), count - 1);
    float start = segmentEnd(rayLength, i, count);
    return march.startTransmittance[i] * exp(-(s - start) * march.meanExtinction[i]);
}

// The light a lamp scatters towards the camera along the ray.
float3 lampInScatter(Lamp lamp, float3 ray, March march, float rayLength, uint count, bool patchy)
{
    float3 w = lamp.position - cameraPosition;
    float s0 = dot(w, ray);
    float h2 = max(dot(w, w) - s0 * s0, 0.0);
    float r2 = square(lamp.reach);
    if (h2 >= r2)
        return float3(0.0, 0.0, 0.0);
    float halfChord = sqrt(r2 - h2);
    float sa = max(s0 - halfChord, 0.0);
    float sb = min(s0 + halfChord, march.end);
    bool spot = isSpot(lamp);
    if (spot)
    {
        // Only the halfSpan-space in front of the spot.
        float oa = dot(-w, lamp.axis);
        float ra = dot(ray, lamp.axis);
        if (abs(ra) < 1e-6)
        {
            if (oa < 0.0)
                return float3(0.0, 0.0, 0.0);
        }
        else if (ra > 0.0)
            sa = max(sa, -oa / ra);
        else
            sb = min(sb, -oa / ra);
    }
    if (!(sb > sa))
        return float3(0.0, 0.0, 0.0);

    float a = square(lamp.size) + h2;
    float rootA = sqrt(a);
    float b = 1.0 - h2 / r2;
    float k = a / r2;
    float xa = (sa - s0) / rootA;
    float xb = (sb - s0) / rootA;
    float thetaA = atan(xa);
    float thetaB = atan(xb);

    float geometry = 0.0;
    if (!spot)
    {
        geometry = closedForm(xb, thetaB, b, k) - closedForm(xa, thetaA, b, k);
    }
    else
    {
        float inner = max(0.3, lamp.cone);
        float innermost = 0.5 * (1.0 + inner);
        float3 first, second;
        coneCrossings(lamp, ray, float3(0.3, inner, innermost), first, second);
        float from = sa;
        [loop] for (uint piece = 0; piece < 7; ++piece)
        {
            if (from < sb)
            {
                float to = nextCut(from, sb, first, second);
                float mid = 0.5 * (from + to);
                float3 fromLamp = cameraPosition + ray * mid - lamp.position;
                float cosine = dot(fromLamp, lamp.axis) / max(length(fromLamp), 1.0);
                float x0 = (from - s0) / rootA;
                float x1 = (to - s0) / rootA;
                float theta0 = atan(x0);
                float theta1 = atan(x1);
                if (cosine >= innermost)
                    geometry += closedForm(x1, theta1, b, k) - closedForm(x0, theta0, b, k);
                else if (cosine >= inner)
                    geometry += gauss5(lamp, ray, s0, h2, rootA, theta0, theta1);
                else if (cosine >= 0.3)
                    geometry += 0.12 * (closedForm(x1, theta1, b, k) - closedForm(x0, theta0, b, k));
                else
                    geometry += gauss3(lamp, ray, s0, h2, rootA, theta0, theta1);
                from = to;
            }
        }
    }

    // The medium the light passes through, weighted along the interval as the light is.
    float sum = 0.0;
    float weights = 0.0;
    [loop] for (uint m = 0; m < 8; ++m)
    {
        float theta = thetaA + (float(m) + 0.5) * (thetaB - thetaA) / 8.0;
        LampSample at = lampSampleAt(lamp, ray, s0, h2, rootA, theta);
        float3 p = cameraPosition + ray * at.s;
        float medium = extinctionAt(p, patchy) * transmittanceAt(march, at.s, rayLength, count) *
                       smoothCurve(at.s / 400.0);
        sum += medium * at.g;
        weights += at.g;
    }
    float medium = sum / max(weights, 1e-30);
    return lamp.colour * square(lamp.size) * geometry / rootA * medium;
}

// The light the lamps throw on the surface the game drew, facing along normal.
float3 surfaceLight(float3 surface, float3 normal)
{
    float3 total = float3(0.0, 0.0, 0.0);
    uint count = min(lightCount, 32);
    [loop] for (uint i = 0; i < count; ++i)
    {
        Lamp lamp = lampAt(i);
        float3 l = surface - lamp.position;
        float d2 = dot(l, l);
        float3 direction = l / max(sqrt(d2), 1e-4);
        float cone = 1.0;
        if (isSpot(lamp))
        {
            float cosine = dot(direction, lamp.axis);
            float edge = smoothCurve((cosine - lamp.cone) / max(0.5 * (1.0 - lamp.cone), 1e-5));
            float ahead = cosine >= 0.0 ? 1.0 : 0.0;
            cone = 0.12 * ahead + (1.0 - 0.12 * ahead) * edge;
        }
        total += lamp.colour * cone * square(max(0.0, 1.0 - d2 / square(lamp.reach))) *
                 saturate(1.25 * (-dot(normal, direction) - 0.2)) / (1.0 + d2 / square(lamp.size));
    }
    return total;
}

float3 worldAtPixel(float2 pixel, float depth)
{
    return worldPointAt(pixel, depth, targetSize, inverseViewProjection, cameraPosition, cameraForward,
                        farPlane);
}

// The surface's normal from the linear depth four pixels to each side, on the
// side where the depth steps less, turned to face the camera.
float3 surfaceNormal(float2 pixel, float depth, float3 surface, float3 ray)
{
    float2 dx = float2(4.0, 0.0);
    float2 dy = float2(0.0, 4.0);
    float right = linearDepth.Load(int3(int2(pixel + dx), 0));
    float left = linearDepth.Load(int3(int2(pixel - dx), 0));
    float down = linearDepth.Load(int3(int2(pixel + dy), 0));
    float up = linearDepth.Load(int3(int2(pixel - dy), 0));
    float3 across = abs(right - depth) <= abs(depth - left)
                        ? worldAtPixel(pixel + dx, right) - surface
                        : surface - worldAtPixel(pixel - dx, left);
    float3 along = abs(down - depth) <= abs(depth - up)
                       ? worldAtPixel(pixel + dy, down) - surface
                       : surface - worldAtPixel(pixel - dy, up);
    float3 normal = cross(across, along);
    float size = length(normal);
    if (!(size > 1e-12))
        return -ray;
    normal /= size;
    return dot(normal, ray) > 0.0 ? -normal : normal;
}

float4 fogPixel(float4 pixelPosition, bool patchy)
{
    float2 pixel = pixelPosition.xy;
    float depth = linearDepth.Load(int3(int2(pixel), 0));
    float3 ray = normalize(cameraRayAt(pixel, targetSize, inverseViewProjection, cameraPosition));
    bool sky = depth >= 0.9999;
    float rayLength = kLongest;
    if (!sky)
        rayLength = min(depth * farPlane / max(dot(ray, cameraForward), 1e-4), kLongest);
    rayLength = max(rayLength, 0.001);

    float jitter = frac(52.98292 * frac(0.06711056 * pixel.x + 0.00583715 * pixel.y));
    uint count = patchy ? 24 : 12;

    March march;
    march.scattered = float3(0.0, 0.0, 0.0);
    march.transmittance = 1.0;
    march.end = rayLength;
    [unroll] for (uint z = 0; z < kMostSegments; ++z)
    {
        march.startTransmittance[z] = 0.0;
        march.meanExtinction[z] = 0.0;
    }
    [loop] for (uint n = 0; n < count; ++n)
    {
        float sa = segmentEnd(rayLength, n, count);
        float sb = segmentEnd(rayLength, n + 1, count);
        float len = sb - sa;
        float3 p = cameraPosition + ray * (sa + jitter * len);
        float depthHere;
        if (patchy)
        {
            depthHere = extinctionAt(p, true) * len;
        }
        else
        {
            float floorHeight = floorHeightAt(p.xy);
            float h = heightAbove(p, floorHeight);
            depthHere = evenBaseDepth(ray, sa, sb, floorHeight) +
                        layerShape(h) * frontWeight(p, 0.5, false) * len;
        }
        float mean = depthHere / max(len, 1e-6);
        march.startTransmittance[n] = march.transmittance;
        march.meanExtinction[n] = mean;
        float passed = exp(-depthHere);
        march.scattered += fogColour * (1.0 - passed) * march.transmittance;
        float before = march.transmittance;
        march.transmittance *= passed;
        if (march.transmittance < kLeastTransmittance)
        {
            march.end = clamp(sa + (kLn4096 + log(before)) / max(mean, 1e-12), sa, sb);
            break;
        }
    }

    float3 scattered = march.scattered;
    uint lamps = min(lightCount, 32);
    [loop] for (uint i = 0; i < lamps; ++i)
        scattered += lampInScatter(lampAt(i), ray, march, rayLength, count, patchy);

    float t = march.transmittance;
    if (sky)
        return float4(scattered + t * opacity * fogColour, t * (1.0 - opacity));
    float3 surface = worldAtPixel(pixel, depth);
    float3 lit = lamps > 0 ? surfaceLight(surface, surfaceNormal(pixel, depth, surface, ray))
                           : float3(0.0, 0.0, 0.0);
    return float4(scattered + 0.5 * t * lit, t);
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

// One triangle over the whole target.
float4 vertexMain(uint vertexId : SV_VertexID) : SV_Position
{
    float2 corner = float2((vertexId << 1) & 2, vertexId & 2);
    return float4(corner * 2.0 - 1.0, 0.0, 1.0);
}

float4 patchyPixel(float4 pixelPosition : SV_Position) : SV_Target
{
    return fogPixel(pixelPosition, true);
}

float4 evenPixel(float4 pixelPosition : SV_Position) : SV_Target
{
    return fogPixel(pixelPosition, false);
}
