// Flames and plumes of smoke, built from the vertex id and a batch of records in
// the constant buffer. A flame is one quad standing on its base and turned to
// the camera, which only adds light; a plume is 14 puffs rising and drifting
// from its base, laid over the picture with premultiplied alpha. Both fade where
// the world the game drew stands in front of them.

#include "common.hlsli"

// One record of the batch, as packed for flames or for smoke.
struct Item
{
    float4 a;
    float4 b;
    float4 c;
};

cbuffer FlameConstants : register(b0)
{
    float4x4 viewProjection;  // column-major, clip = viewProjection * point
    float3 cameraPosition;    // inches, game axes
    float farPlane;
    float3 cameraForward;
    float clock;              // seconds, modulo 3600
    Item items[64];
};

Texture2D<float> linearDepth : register(t0);

struct BillboardOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float seed : TEXCOORD1;  // a flame's phase, a puff's noise seed
    float4 first : COLOR0;   // flame: inner colour and intensity; puff: colour and alpha
    float4 second : COLOR1;  // flame: outer colour; w the distance along the view
};

float threeOctaves(float2 q)
{
    return 0.57 * valueNoise(q) + 0.29 * valueNoise(2.03 * q + 17.0) + 0.14 * valueNoise(4.01 * q + 41.0);
}

// A record's own phase, from where it stands.
float phaseAt(float3 base)
{
    return frac(0.0137 * base.x + 0.0291 * base.y);
}

// How far the world the game drew at the pixel stands behind the point, in inches.
float clearance(float4 pixelPosition, float distance)
{
    return sceneDepth(linearDepth, pixelPosition, farPlane) - distance;
}

// ---------------------------------------------------------------------------
// Flames
// ---------------------------------------------------------------------------

BillboardOut flameVertex(uint vertexId : SV_VertexID)
{
    Item item = items[vertexId / 6];
    float4 a = item.a;  // base, height
    float4 b = item.b;  // inner colour, intensity
    float4 c = item.c;  // outer colour, width
    float2 corner = quadCorner(vertexId);

    // Turned about the vertical to face the camera.
    float2 toCamera = cameraPosition.xy - a.xy;
    float2 across = float2(0.0, 1.0);
    if (dot(toCamera, toCamera) > 1e-6)
    {
        toCamera = normalize(toCamera);
        across = float2(-toCamera.y, toCamera.x);
    }
    float v = 1.1 * corner.y - 0.1;
    float3 world = a.xyz + float3(across * corner.x * c.w * 0.5, -v * a.w);  // z points down

    BillboardOut output;
    output.position = mul(viewProjection, float4(world, 1.0));
    output.uv = float2(corner.x, v);
    output.seed = phaseAt(a.xyz);
    output.first = b;
    output.second = float4(c.rgb, viewDepth(world, cameraPosition, cameraForward));
    return output;
}

float4 flamePixel(BillboardOut input) : SV_Target
{
    float u = input.uv.x;
    float v = input.uv.y;
    float phase = input.seed;
    float n = threeOctaves(float2(2.2 * u + 97.0 * phase, 2.0 * (v - 1.6 * clock) + 97.0 * phase));
    float y = saturate(v);
    float halfWidth = max(0.85 * pow(1.0 - y, 0.55), 0.001);
    float core = max(1.0 - abs(u + 0.7 * y * (n - 0.5)) / halfWidth, 0.0);
    float heat = (0.55 + 0.9 * n) * core * saturate(1.8 * (1.0 - y) - 1.4 * (0.55 - n)) *
                 smoothCurve((v + 0.1) * 6.667);
    float brightness = smoothCurve((heat - 0.05) * 2.222);
    float blend = smoothCurve((heat - 0.45) * 2.0);
    float3 inner = input.first.rgb;
    float3 outer = input.second.rgb;
    float3 colour = (inner + blend * (outer - inner)) * brightness * input.first.a *
                    saturate(clearance(input.position, input.second.w) / 15.0);
    // Alpha 0: the picture behind is kept whole and the flame's light added to it.
    return float4(colour, 0.0);
}

// ---------------------------------------------------------------------------
// Smoke
// ---------------------------------------------------------------------------

BillboardOut smokeVertex(uint vertexId : SV_VertexID)
{
    Item item = items[vertexId / 84];
    uint puff = (vertexId % 84) / 6;
    float4 a = item.a;  // base, height
    float4 b = item.b;  // colour, opacity
    float4 c = item.c;  // drift, width, time
    float2 drift = c.xy;
    float width = c.z;
    float time = c.w;

    float phase = phaseAt(a.xyz);
    float age = (phase + float(puff)) / 14.0 + 0.1 * clock;
    float f = frac(age);  // the puff's life
    int cycle = int(floor(age));
    int row = int(puff) + int(floor(9973.0 * phase));
    float ra = latticeHash(cycle, row);
    float rb = latticeHash(cycle, row + 7919);
    float rc = latticeHash(cycle, row + 104729);
    float rd = latticeHash(cycle, row + 15485863);

    float radius = width * (0.2 + 0.8 * sqrt(f)) * 0.5;
    float3 centre = a.xyz;
    centre.xy += drift * 5.0 * f * f + (float2(ra, rc) - 0.5) * 0.8 * radius;
    centre.z -= a.w * (1.0 - (1.0 - f) * (1.0 - f));  // raised: z points down

    // Across the camera's forward axis.
    float3 first = float3(-cameraForward.y, cameraForward.x, 0.0);
    first = dot(first, first) > 1e-6 ? normalize(first) : float3(1.0, 0.0, 0.0);
    float3 second = cross(first, cameraForward);
    float2 corner = quadCorner(vertexId);
    corner.y = 2.0 * corner.y - 1.0;
    float3 world = centre + radius * (corner.x * first + corner.y * second);

    float turnAngle = kTwoPi * rb;
    float s = sin(turnAngle);
    float co = cos(turnAngle);

    BillboardOut output;
    output.position = mul(viewProjection, float4(world, 1.0));
    output.uv = float2(co * corner.x - s * corner.y, s * corner.x + co * corner.y);
    output.seed = 61.0 * rd;
    // A puff shows once the plume is older than the puff, fades in over the
    // first 12 % of its life and out over the last 40 %.
    float alpha = b.a * saturate((time - 10.0 * f) * 3.333) * smoothCurve(min(8.333 * f, 1.0)) *
                  (1.0 - smoothCurve(max(2.5 * (f - 0.6), 0.0)));
    output.first = float4(b.rgb, alpha);
    output.second = float4(0.0, 0.0, 0.0, viewDepth(world, cameraPosition, cameraForward));
    return output;
}

float4 smokePixel(BillboardOut input) : SV_Target
{
    float2 uv = input.uv;
    float seed = input.seed;
    float n = threeOctaves(float2(1.6 * uv.x + seed, 1.6 * uv.y + seed + 0.25 * clock));
    float shape = smoothCurve(max(1.0 - length(uv), 0.0));
    float alpha = saturate(1.7 * shape - 0.9 * (1.0 - n)) * input.first.a *
                  saturate(clearance(input.position, input.second.w) * 0.025);
    return float4(input.first.rgb * alpha, alpha);
}
