/* Compiles one HLSL file to DXBC for the build, so the addon never compiles a
 * shader at run time: Wine's own D3DCompile cannot handle real shaders, and on
 * Windows the compiler DLL may be missing or a different version.
 *
 *   tsn_shader_compiler <input.hlsl> <entry point> <profile> <output.dxbc>
 *
 * Messages go to stderr; the exit code is 0 only when the output was written. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vkd3d_shader.h>

/* The debug channels of vkd3d-common read their setting from this variable. */
const char *const vkd3d_dbg_env_name = "VKD3D_SHADER_DEBUG";

static int readFile(const char *path, struct vkd3d_shader_code *out)
{
    FILE *file = fopen(path, "rb");
    long size;
    char *bytes;

    if (!file)
    {
        fprintf(stderr, "shader compiler: cannot open %s\n", path);
        return 0;
    }
    if (fseek(file, 0, SEEK_END) != 0 || (size = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
    {
        fprintf(stderr, "shader compiler: cannot read the size of %s\n", path);
        fclose(file);
        return 0;
    }
    /* One byte more for a terminator: the preprocessor is happier with one. */
    if (!(bytes = malloc((size_t)size + 1)))
    {
        fclose(file);
        return 0;
    }
    if (fread(bytes, 1, (size_t)size, file) != (size_t)size)
    {
        fprintf(stderr, "shader compiler: cannot read %s\n", path);
        free(bytes);
        fclose(file);
        return 0;
    }
    bytes[size] = 0;
    fclose(file);
    out->code = bytes;
    out->size = (size_t)size;
    return 1;
}

/* Includes are found beside the file being compiled, wherever the build runs. */
static int openInclude(const char *filename, bool local, const char *parent_data, void *context,
        struct vkd3d_shader_code *out)
{
    const char *folder = context;
    size_t length = strlen(folder) + strlen(filename) + 2;
    char *path;
    int ok;

    (void)local;
    (void)parent_data;
    if (!(path = malloc(length)))
        return VKD3D_ERROR_OUT_OF_MEMORY;
    snprintf(path, length, "%s%s", folder, filename);
    ok = readFile(path, out);
    free(path);
    return ok ? VKD3D_OK : VKD3D_ERROR_NOT_FOUND;
}

static void closeInclude(const struct vkd3d_shader_code *code, void *context)
{
    (void)context;
    free((void *)code->code);
}

/* The folder part of a path, with its separator, or an empty text. */
static char *folderOf(const char *path)
{
    const char *slash = strrchr(path, '/'), *backslash = strrchr(path, '\\');
    const char *end = slash > backslash ? slash : backslash;
    size_t length = end ? (size_t)(end - path) + 1 : 0;
    char *folder = malloc(length + 1);

    if (folder)
    {
        memcpy(folder, path, length);
        folder[length] = 0;
    }
    return folder;
}

static int writeFile(const char *path, const struct vkd3d_shader_code *code)
{
    FILE *file = fopen(path, "wb");
    int ok;

    if (!file)
    {
        fprintf(stderr, "shader compiler: cannot create %s\n", path);
        return 0;
    }
    ok = fwrite(code->code, 1, code->size, file) == code->size;
    ok = (fclose(file) == 0) && ok;
    if (!ok)
    {
        fprintf(stderr, "shader compiler: cannot write %s\n", path);
        remove(path);
    }
    return ok;
}

int main(int argc, char **argv)
{
    struct vkd3d_shader_preprocess_info preprocess = {0};
    struct vkd3d_shader_hlsl_source_info hlsl = {0};
    struct vkd3d_shader_compile_info info = {0};
    struct vkd3d_shader_code source = {0}, dxbc = {0};
    char *messages = NULL, *folder;
    int result, ok;

    if (argc != 5)
    {
        fprintf(stderr, "usage: %s <input.hlsl> <entry point> <profile> <output.dxbc>\n", argv[0]);
        return 2;
    }
    if (!readFile(argv[1], &source))
        return 1;

    if (!(folder = folderOf(argv[1])))
        return 1;
    preprocess.type = VKD3D_SHADER_STRUCTURE_TYPE_PREPROCESS_INFO;
    preprocess.pfn_open_include = openInclude;
    preprocess.pfn_close_include = closeInclude;
    preprocess.include_context = folder;

    hlsl.type = VKD3D_SHADER_STRUCTURE_TYPE_HLSL_SOURCE_INFO;
    hlsl.next = &preprocess;
    hlsl.entry_point = argv[2];
    hlsl.profile = argv[3];

    info.type = VKD3D_SHADER_STRUCTURE_TYPE_COMPILE_INFO;
    info.next = &hlsl;
    info.source = source;
    info.source_type = VKD3D_SHADER_SOURCE_HLSL;
    info.target_type = VKD3D_SHADER_TARGET_DXBC_TPF;
    info.log_level = VKD3D_SHADER_LOG_WARNING;
    info.source_name = argv[1];

    result = vkd3d_shader_compile(&info, &dxbc, &messages);
    if (messages && *messages)
        fputs(messages, stderr);
    vkd3d_shader_free_messages(messages);
    free((void *)source.code);
    free(folder);

    if (result < 0)
    {
        fprintf(stderr, "shader compiler: %s (%s, %s) did not compile: error %d\n", argv[1], argv[2], argv[3],
                result);
        return 1;
    }
    ok = writeFile(argv[4], &dxbc);
    vkd3d_shader_free_shader_code(&dxbc);
    return ok ? 0 : 1;
}
