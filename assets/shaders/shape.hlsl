// Plain coloured triangles in world coordinates (walls of fog, turn columns).
// They are hidden where the game's world stands in front of them, judged
// against the game's linear depth, since the pipeline draws without a depth test.

cbuffer ShapeConstants : register(b0)
{
    float4x4 viewProjection;  // column-major, clip = viewProjection * point
    float3 cameraPosition;    // inches, game axes
    float farPlane;           // the moment's far plane: linear depth * farPlane = inches
    float3 cameraForward;
    uint depthTestOff;        // 0: hidden behind the world
};

// The distance along the camera's forward axis divided by the far plane.
Texture2D<float> linearDepth : register(t0);

struct VertexIn
{
    float3 position : POSITION;
    float4 colour : COLOR;
};

struct VertexOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
    float depth : TEXCOORD0;  // inches along the camera's forward axis
    float4 clip : TEXCOORD1;  // where in the view the pixel lies, whatever the target's size
};

VertexOut vertexMain(VertexIn input)
{
    VertexOut output;
    output.position = mul(viewProjection, float4(input.position, 1.0));
    output.colour = input.colour;
    output.depth = dot(input.position - cameraPosition, cameraForward);
    output.clip = output.position;
    return output;
}

float4 pixelMain(VertexOut input) : SV_Target
{
    float alpha = input.colour.a;
    if (depthTestOff == 0)
    {
        // The linear depth is the world's size, and the interface's targets that
        // the last moments draw into are not when the game renders the world at
        // another scale: the texel is the one at the pixel's place in the view.
        uint width, height;
        linearDepth.GetDimensions(width, height);
        float2 view = input.clip.xy / input.clip.w;
        int2 texel = int2(float2(view.x * 0.5 + 0.5, 0.5 - view.y * 0.5) * float2(width, height));
        float world = linearDepth.Load(int3(texel, 0)) * farPlane;
        // Hidden where the world stands more than 2 inches in front, softened over one inch.
        alpha *= saturate(world + 2.0 - input.depth);
    }
    if (alpha <= 0.002)
        discard;
    return float4(input.colour.rgb, alpha);
}
