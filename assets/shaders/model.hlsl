// Instanced meshes in the world: lit from a fixed light above, with a rim
// towards the edges seen edge-on, hidden where the game's world stands in
// front, and placed in the depth slice of their batch.

cbuffer ModelConstants : register(b0)
{
    float4x4 viewProjection;  // column-major, clip = viewProjection * point
    float3 cameraPosition;    // inches, game axes
    float farPlane;
    float3 cameraForward;
    float meshScale;          // a position component is the value x scale inches
    float nearDistance;       // the batch's forward distances
    float farDistance;
    float sliceBase;          // the batch's slice of the depth range
    float sliceDepth;
};

// The distance along the camera's forward axis divided by the far plane.
Texture2D<float> linearDepth : register(t0);
Texture2D<float4> surface : register(t1);
SamplerState surfaceSampler : register(s0);

struct Instance
{
    float4 model0 : MODEL0;  // the placement's columns, as stored
    float4 model1 : MODEL1;
    float4 model2 : MODEL2;
    float4 model3 : MODEL3;
    float4 colour : COLOUR;
    float4 rim : RIM;
};

struct VertexOut
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float depth : TEXCOORD0;   // inches along the camera's forward axis
    float3 world : TEXCOORD1;
    float2 uv : TEXCOORD2;
    nointerpolation float4 colour : COLOR0;
    nointerpolation float4 rim : COLOR1;
    float4 clip : TEXCOORD3;  // where in the view the pixel lies, whatever the target's size
};

VertexOut place(float4 position, float3 normal, float2 uv, Instance instance)
{
    float3 p = position.xyz * meshScale;
    float4 world = p.x * instance.model0 + p.y * instance.model1 + p.z * instance.model2 + instance.model3;
    VertexOut output;
    output.position = mul(viewProjection, world);
    output.clip = output.position;
    output.normal = normal.x * instance.model0.xyz + normal.y * instance.model1.xyz + normal.z * instance.model2.xyz;
    output.depth = dot(world.xyz - cameraPosition, cameraForward);
    output.world = world.xyz;
    output.uv = uv;
    output.colour = instance.colour;
    output.rim = instance.rim;
    return output;
}

VertexOut vertexWithNormals(float4 position : POSITION, float4 normal : NORMAL, Instance instance)
{
    return place(position, normal.xyz, float2(0, 0), instance);
}

VertexOut vertexWithoutNormals(float4 position : POSITION, Instance instance)
{
    return place(position, float3(0, 0, 0), float2(0, 0), instance);
}

VertexOut vertexTextured(float4 position : POSITION, float4 normal : NORMAL, float2 uv : TEXCOORD,
                         Instance instance)
{
    return place(position, normal.xyz, uv, instance);
}

struct PixelOut
{
    float4 colour : SV_Target;
    float depth : SV_Depth;
};

PixelOut shade(VertexOut input, float3 n, float4 base)
{
    // The linear depth is the world's size, and the target may not be (a moment
    // of the interface when the world renders at another scale).
    uint width, height;
    linearDepth.GetDimensions(width, height);
    float2 place = input.clip.xy / input.clip.w;
    int2 texel = int2(float2(place.x * 0.5 + 0.5, 0.5 - place.y * 0.5) * float2(width, height));
    float world = linearDepth.Load(int3(texel, 0)) * farPlane;
    // Hidden where the world stands more than 2 inches in front.
    if (world + 2.0 < input.depth)
        discard;
    float light = 0.45 + 0.55 * saturate(dot(n, float3(-0.31, 0.22, -0.92)));
    float3 view = normalize(cameraPosition - input.world);
    float rim = pow(1.0 - min(abs(dot(n, view)), 1.0), 2.5) * input.rim.a;
    float3 lit = base.rgb * light;
    PixelOut output;
    output.colour = float4(lit + rim * (input.rim.rgb - lit), max(rim, base.a));
    output.depth = sliceBase + sliceDepth * saturate((input.depth - nearDistance) / max(farDistance - nearDistance, 0.001));
    return output;
}

PixelOut pixelWithNormals(VertexOut input)
{
    return shade(input, normalize(input.normal), input.colour);
}

PixelOut pixelWithoutNormals(VertexOut input)
{
    // The face's own normal, turned towards the camera.
    float3 n = normalize(cross(ddy(input.world), ddx(input.world)));
    if (dot(n, cameraPosition - input.world) < 0.0)
        n = -n;
    return shade(input, n, input.colour);
}

PixelOut pixelTextured(VertexOut input)
{
    float4 base = surface.Sample(surfaceSampler, input.uv) * input.colour;
    return shade(input, normalize(input.normal), base);
}

// Into the game's linear depth, which keeps the nearest through a minimum blend.
float pixelDepth(VertexOut input) : SV_Target
{
    return input.depth / farPlane;
}
