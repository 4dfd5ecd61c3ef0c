# Applied by the build to two files of vkd3d-shader 1.14 (copied into the build
# folder; the fetched sources stay as they are):
#   cmake -DFILE=hlsl_codegen.c|tpf.c -DSOURCE=original -DOUTPUT=patched -P patch_vkd3d.cmake
#
# vkd3d-shader 1.14 reads an array of a constant buffer at a computed index
# (items[i * 8 + k]) by first copying the whole array into an indexable
# temporary, in every invocation: for the glow programs' 512 registers of
# items that is 512 moves a vertex and an 8 KiB scratch array a thread on the
# GPU. These edits make it address the constant buffer directly
# (cb0[r0.x + 7]), as Microsoft's compiler does:
#   hlsl_codegen.c: such a read of a uniform that the program never writes goes
#     to the uniform instead of its copy, and counts the whole uniform as used;
#   tpf.c: a constant-buffer operand takes a relative index; a relative index
#     with an immediate part writes that part (the writer dropped it, since
#     nothing used one before); constant buffers are declared dynamically
#     indexed.
# Each edit finds its text exactly once or the build stops, so a different
# vkd3d version fails here rather than compiling something else.

file(READ ${SOURCE} text)

function(edit find replace)
  string(FIND "${text}" "${find}" first)
  string(FIND "${text}" "${find}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "patch_vkd3d: ${FILE} does not hold the text this edit expects once: is vkd3d-shader 1.14 in .deps?")
  endif()
  string(REPLACE "${find}" "${replace}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

if(FILE STREQUAL "hlsl_codegen.c")
  edit([==[    return true;
}

/* hlsl_ir_index nodes are a parse-time construct used to represent array indexing and struct
 * record access before knowing if they will be used in the lhs of an assignment --in which case
 * they are lowered into a deref-- or as the load of an element within a larger value.
]==] [==[    return true;
}

/* Tessarine: an array of a constant buffer read at a computed index is read
 * from the constant buffer itself (cb0[r0.x + n]), as the reference compiler
 * does, instead of from the function's copy of the whole uniform, which costs
 * one move per element in every invocation. Only uniforms that the program
 * never writes qualify: their copy is stored exactly once. */
struct uniform_copy_stores
{
    struct hlsl_ir_var *vars[64];
    unsigned int counts[64];
    unsigned int count;
    bool overflow;
};

static bool count_var_stores(struct hlsl_ctx *ctx, struct hlsl_ir_node *instr, void *context)
{
    struct uniform_copy_stores *stores = context;
    struct hlsl_ir_var *var;
    unsigned int i;

    if (instr->type != HLSL_IR_STORE)
        return false;
    var = hlsl_ir_store(instr)->lhs.var;
    if (strncmp(var->name, "<temp-", 6))
        return false;
    for (i = 0; i < stores->count; ++i)
    {
        if (stores->vars[i] == var)
        {
            ++stores->counts[i];
            return false;
        }
    }
    if (stores->count == ARRAY_SIZE(stores->vars))
    {
        stores->overflow = true;
        return false;
    }
    stores->vars[stores->count] = var;
    stores->counts[stores->count++] = 1;
    return false;
}

static struct hlsl_ir_var *uniform_of_copy(struct hlsl_ctx *ctx, const struct hlsl_ir_var *temp,
        const struct uniform_copy_stores *stores)
{
    struct hlsl_ir_var *var;
    size_t length;
    unsigned int i;

    if (stores->overflow || strncmp(temp->name, "<temp-", 6))
        return NULL;
    for (i = 0; i < stores->count; ++i)
    {
        if (stores->vars[i] == temp && stores->counts[i] != 1)
            return NULL;
    }
    LIST_FOR_EACH_ENTRY(var, &ctx->extern_vars, struct hlsl_ir_var, extern_entry)
    {
        length = strlen(var->name);
        if (var->is_uniform && var->buffer == temp->buffer && var->data_type == temp->data_type
                && !strncmp(temp->name + 6, var->name, length) && !strcmp(temp->name + 6 + length, ">"))
            return var;
    }
    return NULL;
}

static bool lower_uniform_index_loads(struct hlsl_ctx *ctx, struct hlsl_ir_node *instr, void *context)
{
    const struct uniform_copy_stores *stores = context;
    struct hlsl_ir_var *uniform;
    struct hlsl_ir_index *index;
    struct hlsl_ir_load *source, *load;
    struct hlsl_deref deref;

    if (instr->type != HLSL_IR_INDEX)
        return false;
    index = hlsl_ir_index(instr);
    if (hlsl_index_is_resource_access(index) || hlsl_index_is_noncontiguous(index)
            || index->val.node->type != HLSL_IR_LOAD || index->idx.node->type == HLSL_IR_CONSTANT)
        return false;
    source = hlsl_ir_load(index->val.node);
    if (source->src.path_len || source->src.var->data_type->class != HLSL_CLASS_ARRAY
            || !hlsl_is_numeric_type(hlsl_get_multiarray_element_type(source->src.var->data_type))
            || !(uniform = uniform_of_copy(ctx, source->src.var, stores)))
        return false;

    hlsl_init_simple_deref_from_var(&deref, uniform);
    if (!(load = hlsl_new_load_index(ctx, &deref, index->idx.node, &instr->loc)))
        return false;
    list_add_before(&instr->entry, &load->node.entry);
    hlsl_replace_node(instr, &load->node);
    return true;
}

/* hlsl_ir_index nodes are a parse-time construct used to represent array indexing and struct
 * record access before knowing if they will be used in the lhs of an assignment --in which case
 * they are lowered into a deref-- or as the load of an element within a larger value.
]==])
  edit([==[    unsigned int index;

    if (!hlsl_regset_index_from_deref(ctx, deref, regset, &index))
        return;

    if (regset <= HLSL_REGSET_LAST_OBJECT)
    {
]==] [==[    unsigned int index;

    if (!hlsl_regset_index_from_deref(ctx, deref, regset, &index))
    {
        /* Tessarine: read at a computed index, the whole uniform is in use. */
        if (regset == HLSL_REGSET_NUMERIC)
            var->bind_count[regset] = max(var->bind_count[regset], align(var->data_type->reg_size[regset], 4) / 4);
        return;
    }

    if (regset <= HLSL_REGSET_LAST_OBJECT)
    {
]==])
  edit([==[    while (hlsl_transform_ir(ctx, lower_calls, body, NULL));

    lower_ir(ctx, lower_matrix_swizzles, body);
    lower_ir(ctx, lower_index_loads, body);

    for (i = 0; i < entry_func->parameters.count; ++i)
]==] [==[    while (hlsl_transform_ir(ctx, lower_calls, body, NULL));

    lower_ir(ctx, lower_matrix_swizzles, body);
    {
        struct uniform_copy_stores stores = {0};

        hlsl_transform_ir(ctx, count_var_stores, body, &stores);
        hlsl_transform_ir(ctx, lower_uniform_index_loads, body, &stores);
    }
    lower_ir(ctx, lower_index_loads, body);

    for (i = 0; i < entry_func->parameters.count; ++i)
]==])
endif()

if(FILE STREQUAL "tpf.c")
  edit([==[        }
        else
        {
            unsigned int offset = hlsl_offset_from_deref_safe(ctx, deref) + var->buffer_offset;

            VKD3D_ASSERT(data_type->class <= HLSL_CLASS_VECTOR);
            reg->type = VKD3DSPR_CONSTBUFFER;
]==] [==[        }
        else
        {
            unsigned int offset = (deref->rel_offset.node ? deref->const_offset
                    : hlsl_offset_from_deref_safe(ctx, deref)) + var->buffer_offset;
            unsigned int offset_index;

            VKD3D_ASSERT(data_type->class <= HLSL_CLASS_VECTOR);
            reg->type = VKD3DSPR_CONSTBUFFER;
]==])
  edit([==[                reg->idx[1].offset = var->buffer->reg.index; /* FIXME: array index */
                reg->idx[2].offset = offset / 4;
                reg->idx_count = 3;
            }
            else
            {
                reg->idx[0].offset = var->buffer->reg.index;
                reg->idx[1].offset = offset / 4;
                reg->idx_count = 2;
            }
            *writemask = ((1u << data_type->dimx) - 1) << (offset & 3);
        }
]==] [==[                reg->idx[1].offset = var->buffer->reg.index; /* FIXME: array index */
                reg->idx[2].offset = offset / 4;
                reg->idx_count = 3;
                offset_index = 2;
            }
            else
            {
                reg->idx[0].offset = var->buffer->reg.index;
                reg->idx[1].offset = offset / 4;
                reg->idx_count = 2;
                offset_index = 1;
            }
            if (deref->rel_offset.node)
            {
                struct vkd3d_shader_src_param *idx_src;
                unsigned int idx_writemask;

                VKD3D_ASSERT(sm4_instr->idx_src_count < ARRAY_SIZE(sm4_instr->idx_srcs));
                idx_src = &sm4_instr->idx_srcs[sm4_instr->idx_src_count++];
                memset(idx_src, 0, sizeof(*idx_src));

                reg->idx[offset_index].rel_addr = idx_src;
                sm4_register_from_node(&idx_src->reg, &idx_writemask, deref->rel_offset.node);
                VKD3D_ASSERT(idx_writemask != 0);
                idx_src->swizzle = swizzle_from_sm4(hlsl_swizzle_from_writemask(idx_writemask));
            }
            *writemask = ((1u << data_type->dimx) - 1) << (offset & 3);
        }
]==])
  edit([==[        VKD3D_ASSERT(idx_src->reg.type != VKD3DSPR_IMMCONST);
        idx_src_token = sm4_encode_register(tpf, &idx_src->reg, VKD3D_SM4_SWIZZLE_SCALAR, idx_src->swizzle);

        put_u32(buffer, idx_src_token);
        for (k = 0; k < idx_src->reg.idx_count; ++k)
        {
]==] [==[        VKD3D_ASSERT(idx_src->reg.type != VKD3DSPR_IMMCONST);
        idx_src_token = sm4_encode_register(tpf, &idx_src->reg, VKD3D_SM4_SWIZZLE_SCALAR, idx_src->swizzle);

        /* Tessarine: the immediate part of a relative index comes first. */
        if (addressing & VKD3D_SM4_ADDRESSING_OFFSET)
            put_u32(buffer, reg->idx[j].offset);
        put_u32(buffer, idx_src_token);
        for (k = 0; k < idx_src->reg.idx_count; ++k)
        {
]==])
  edit([==[        instr.srcs[0].reg.idx[1].offset = size;
        instr.srcs[0].reg.idx_count = 2;
    }

    write_sm4_instruction(tpf, &instr);
}
]==] [==[        instr.srcs[0].reg.idx[1].offset = size;
        instr.srcs[0].reg.idx_count = 2;
    }
    /* Tessarine: arrays of a constant buffer may be read at a computed index. */
    instr.extra_bits |= VKD3D_SM4_INDEX_TYPE_MASK;

    write_sm4_instruction(tpf, &instr);
}
]==])
endif()

file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
