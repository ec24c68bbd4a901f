#include "core/audio-internal.h"
#include "util/platform.h"

#include <string.h>

/* What the output channels play during one block: every source reached from a channel through scenes and
 * transitions, the gain each one has there, and the composite sources' own audio. Everything here runs on the
 * audio thread, inside the mixer's callback. */

enum node_kind {
	NODE_SILENT,     /* plays nothing (placeholder) */
	NODE_SOURCE,     /* plays its own buffered audio */
	NODE_RENDERED,   /* composite that renders its audio itself through audio_render */
	NODE_SCENE,      /* plays its visible items */
	NODE_TRANSITION, /* plays A and B by the progress */
};

enum node_state {
	NODE_NEW,
	NODE_BUSY, /* weights being computed: met again means a cycle, which adds nothing */
	NODE_DONE,
};

/* How loud one playing source is inside a composite over the block: from g0 at the first frame towards g1. */
struct weight {
	size_t node;
	float g0[MAX_AUDIO_CHANNELS];
	float g1[MAX_AUDIO_CHANNELS];
};

typedef DARRAY(struct weight) weight_list_t;

/* A child of a scene or transition and the weight it has there over the block. */
struct edge {
	size_t node;
	float w0, w1;
};

struct node {
	zoz_source_t *source; /* reference for the block */
	enum node_kind kind;
	enum node_state state;
	struct audio_leaf leaf;                               /* NODE_SOURCE */
	float *rendered[MAX_AUDIO_MIXES][MAX_AUDIO_CHANNELS]; /* NODE_RENDERED, from the plane pool */
	uint32_t rendered_mixers;
	DARRAY(struct edge) edges;
	weight_list_t weights; /* what plays inside, before the node's own gain */
};

struct audio_program {
	/* Nodes in use are the first `used`; the rest keep their arrays for the next block. */
	DARRAY(struct node) nodes;
	size_t used;
	DARRAY(size_t) roots;
	weight_list_t final;
	/* Planes of AUDIO_OUTPUT_FRAMES floats, handed out from the start every block. */
	DARRAY(float *) pool;
	size_t pool_used;
	struct audio_mixer *mixer;
	uint64_t ts;
	uint64_t now;
	/* Open-addressed index of the nodes in use by source: node index + 1, 0 for a free slot; `slot_count` is a
	 * power of two kept at least twice `used`, so a scene of thousands of items is walked in linear time. */
	size_t *slots;
	size_t slot_count;
};

/* The program of the block being finished on this thread, for composites' audio_render. */
static _Thread_local struct audio_program *rendering;

struct audio_program *audio_program_create(void)
{
	return bzalloc(sizeof(struct audio_program));
}

static void release_nodes(struct audio_program *p)
{
	for (size_t i = 0; i < p->used; i++) {
		struct node *n = &p->nodes.array[i];
		zoz_source_release(n->source);
		n->source = NULL;
		n->edges.num = 0;
		n->weights.num = 0;
	}
	p->used = 0;
	if (p->slots)
		memset(p->slots, 0, p->slot_count * sizeof(*p->slots));
	p->roots.num = 0;
	p->final.num = 0;
	p->pool_used = 0;
}

void audio_program_destroy(struct audio_program *p)
{
	if (!p)
		return;
	release_nodes(p);
	for (size_t i = 0; i < p->nodes.num; i++) {
		da_free(p->nodes.array[i].edges);
		da_free(p->nodes.array[i].weights);
	}
	da_free(p->nodes);
	bfree(p->slots);
	da_free(p->roots);
	da_free(p->final);
	for (size_t i = 0; i < p->pool.num; i++)
		bfree(p->pool.array[i]);
	da_free(p->pool);
	bfree(p);
}

static float *pool_plane(struct audio_program *p)
{
	if (p->pool_used == p->pool.num) {
		float *plane = bmalloc(AUDIO_OUTPUT_FRAMES * sizeof(float));
		da_push_back(p->pool, &plane);
	}
	float *plane = p->pool.array[p->pool_used++];
	memset(plane, 0, AUDIO_OUTPUT_FRAMES * sizeof(float));
	return plane;
}

/* ---- finding what plays ---- */

static enum node_kind kind_of(const zoz_source_t *source)
{
	if (!source->data)
		return NODE_SILENT;
	if (source->info.type == ZOZ_SOURCE_TYPE_SCENE)
		return NODE_SCENE;
	if (source->info.type == ZOZ_SOURCE_TYPE_TRANSITION)
		return NODE_TRANSITION;
	if ((source->info.output_flags & ZOZ_SOURCE_COMPOSITE) && source->info.audio_render)
		return NODE_RENDERED;
	return NODE_SOURCE;
}

static size_t slot_of(const struct audio_program *p, const zoz_source_t *source)
{
	uint64_t h = (uint64_t)(uintptr_t)source * 0x9E3779B97F4A7C15ull;
	return (size_t)(h ^ (h >> 29)) & (p->slot_count - 1);
}

static ptrdiff_t find_node(const struct audio_program *p, const zoz_source_t *source)
{
	if (!p->slot_count)
		return -1;
	for (size_t s = slot_of(p, source);; s = (s + 1) & (p->slot_count - 1)) {
		size_t entry = p->slots[s];
		if (!entry)
			return -1;
		if (p->nodes.array[entry - 1].source == source)
			return (ptrdiff_t)(entry - 1);
	}
}

static void index_node(struct audio_program *p, size_t idx)
{
	size_t s = slot_of(p, p->nodes.array[idx].source);
	while (p->slots[s])
		s = (s + 1) & (p->slot_count - 1);
	p->slots[s] = idx + 1;
}

/* Keeps the index at most half full before one more node is added. */
static void reserve_slot(struct audio_program *p)
{
	if ((p->used + 1) * 2 <= p->slot_count)
		return;
	size_t count = p->slot_count ? p->slot_count * 2 : 64;
	while ((p->used + 1) * 2 > count)
		count *= 2;
	bfree(p->slots);
	p->slots = bzalloc(count * sizeof(*p->slots));
	p->slot_count = count;
	for (size_t i = 0; i < p->used; i++)
		index_node(p, i);
}

/* Index of the node of `source` (borrowed), added when new. */
static size_t add_node(struct audio_program *p, zoz_source_t *source)
{
	ptrdiff_t found = find_node(p, source);
	if (found >= 0)
		return (size_t)found;

	reserve_slot(p);
	if (p->used == p->nodes.num) {
		struct node blank;
		memset(&blank, 0, sizeof(blank));
		da_push_back(p->nodes, &blank);
	}
	struct node *n = &p->nodes.array[p->used];
	n->source = zoz_source_get_ref(source);
	n->kind = n->source ? kind_of(n->source) : NODE_SILENT;
	n->state = NODE_NEW;
	memset(&n->leaf, 0, sizeof(n->leaf));
	memset(n->rendered, 0, sizeof(n->rendered));
	n->rendered_mixers = 0;
	n->edges.num = 0;
	n->weights.num = 0;
	index_node(p, p->used);
	return p->used++;
}

static void add_edge(struct audio_program *p, size_t parent, zoz_source_t *child, float w0, float w1)
{
	size_t idx = add_node(p, child);
	struct edge e = {idx, w0, w1};
	da_push_back(p->nodes.array[parent].edges, &e);
}

struct scene_walk {
	struct audio_program *program;
	size_t parent;
};

static void scene_child(zoz_source_t *scene, zoz_source_t *child, void *param)
{
	struct scene_walk *walk = param;
	UNUSED_PARAMETER(scene);
	if (child)
		add_edge(walk->program, walk->parent, child, 1.0f, 1.0f);
}

static void expand(struct audio_program *p, size_t idx)
{
	zoz_source_t *source = p->nodes.array[idx].source;
	switch (p->nodes.array[idx].kind) {
	case NODE_SCENE: {
		struct scene_walk walk = {p, idx};
		zoz_scene_enum_audio_sources(source, scene_child, &walk);
		break;
	}
	case NODE_TRANSITION: {
		zoz_source_t *sides[2];
		float start[2], end[2];
		if (!zoz_transition_audio_sides(source, sides, start, end))
			break;
		for (size_t i = 0; i < 2; i++) {
			if (sides[i])
				add_edge(p, idx, sides[i], start[i], end[i]);
			zoz_source_release(sides[i]);
		}
		break;
	}
	default:
		break;
	}
}

void audio_program_build(struct audio_program *p, struct audio_mixer *m)
{
	release_nodes(p);
	p->mixer = m;
	p->ts = m->next_ts;
	p->now = os_gettime_ns();

	for (uint32_t channel = 0; channel < ZOZ_MAX_CHANNELS; channel++) {
		zoz_source_t *source = zoz_get_output_source(channel);
		if (!source)
			continue;
		size_t idx = add_node(p, source);
		zoz_source_release(source);
		bool listed = false;
		for (size_t i = 0; i < p->roots.num; i++)
			listed = listed || p->roots.array[i] == idx;
		if (!listed)
			da_push_back(p->roots, &idx);
	}

	/* Breadth first over a list that grows as it goes; each source is expanded once. */
	for (size_t i = 0; i < p->used; i++)
		expand(p, i);
}

struct audio_leaf *audio_program_leaf(struct audio_program *p, const zoz_source_t *source)
{
	ptrdiff_t idx = find_node(p, source);
	if (idx < 0)
		return NULL;
	struct node *n = &p->nodes.array[idx];
	if (n->kind != NODE_SOURCE)
		return NULL;
	if (!n->leaf.planes[0]) {
		for (size_t ch = 0; ch < p->mixer->channels; ch++)
			n->leaf.planes[ch] = pool_plane(p);
	}
	return &n->leaf;
}

/* ---- gains ---- */

/* The composite's own volume, mute, push-to settings and balance as per-channel gains. */
static void own_gains(struct audio_program *p, const struct node *n, float gains[MAX_AUDIO_CHANNELS])
{
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
		gains[ch] = 1.0f;
	if (n->kind == NODE_SOURCE)
		return; /* already in its planes */

	struct zoz_source_audio_state *st = zoz_source_audio_get(n->source, false);
	if (!st)
		return;
	pthread_mutex_lock(&st->control_mutex);
	const float volume = st->volume;
	const float balance = st->balance;
	const bool active = st->audio_active;
	pthread_mutex_unlock(&st->control_mutex);

	const float gain = active && zoz_source_audio_audible(st, p->now) ? volume : 0.0f;
	audio_balance_gains(p->mixer, balance, gains);
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
		gains[ch] *= gain;
}

enum merge_mode {
	MERGE_MAX, /* another way to the same source: it plays once, at the higher gain */
	MERGE_SUM, /* the other side of a transition: both shares add up */
};

/* Adds the child's weights, scaled by the edge and the child's own gains, into `dst`. */
static void merge_weights(struct audio_program *p, weight_list_t *dst, size_t child, float w0, float w1,
			  enum merge_mode mode)
{
	float gains[MAX_AUDIO_CHANNELS];
	own_gains(p, &p->nodes.array[child], gains);

	const struct node *c = &p->nodes.array[child];
	for (size_t i = 0; i < c->weights.num; i++) {
		struct weight add = c->weights.array[i];
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
			add.g0[ch] *= w0 * gains[ch];
			add.g1[ch] *= w1 * gains[ch];
		}

		struct weight *have = NULL;
		for (size_t j = 0; j < dst->num && !have; j++) {
			if (dst->array[j].node == add.node)
				have = &dst->array[j];
		}
		if (!have) {
			da_push_back(*dst, &add);
			continue;
		}
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
			if (mode == MERGE_SUM) {
				have->g0[ch] += add.g0[ch];
				have->g1[ch] += add.g1[ch];
			} else {
				have->g0[ch] = have->g0[ch] > add.g0[ch] ? have->g0[ch] : add.g0[ch];
				have->g1[ch] = have->g1[ch] > add.g1[ch] ? have->g1[ch] : add.g1[ch];
			}
		}
	}
}

static void compute_weights(struct audio_program *p, size_t idx)
{
	struct node *n = &p->nodes.array[idx];
	if (n->state != NODE_NEW)
		return;
	n->state = NODE_BUSY;

	bool plays = (n->kind == NODE_SOURCE && n->leaf.mixers) || (n->kind == NODE_RENDERED && n->rendered_mixers);
	if (plays) {
		struct weight self = {.node = idx};
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
			self.g0[ch] = self.g1[ch] = 1.0f;
		da_push_back(n->weights, &self);
	}

	enum merge_mode mode = n->kind == NODE_TRANSITION ? MERGE_SUM : MERGE_MAX;
	for (size_t i = 0; i < p->nodes.array[idx].edges.num; i++) {
		struct edge e = p->nodes.array[idx].edges.array[i];
		compute_weights(p, e.node);
		merge_weights(p, &p->nodes.array[idx].weights, e.node, e.w0, e.w1, mode);
	}
	p->nodes.array[idx].state = NODE_DONE;
}

/* ---- summing ---- */

/* The planes a playing node gives mix `mix` (any mix it goes to when `mix` is MAX_AUDIO_MIXES), NULL for none. */
static float *const *contribution(const struct node *n, size_t mix)
{
	uint32_t mixers = n->kind == NODE_SOURCE ? n->leaf.mixers : n->rendered_mixers;
	if (mix == MAX_AUDIO_MIXES) {
		for (mix = 0; mix < MAX_AUDIO_MIXES && !(mixers & (1u << mix)); mix++)
			;
		if (mix == MAX_AUDIO_MIXES)
			return NULL;
	} else if (!(mixers & (1u << mix))) {
		return NULL;
	}
	return n->kind == NODE_SOURCE ? n->leaf.planes : n->rendered[mix];
}

static void add_ramped(float *dst, const float *src, float g0, float g1)
{
	if (g0 == g1) {
		if (g0 == 0.0f)
			return;
		for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
			dst[i] += src[i] * g0;
		return;
	}
	const float step = (g1 - g0) / (float)AUDIO_OUTPUT_FRAMES;
	for (size_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
		dst[i] += src[i] * (g0 + step * (float)i);
}

/* Adds what `weights` name for mix `mix` (see contribution) into `out`, `channels` planes. */
static bool sum_weights(struct audio_program *p, const struct weight *weights, size_t count, size_t mix,
			float *const out[MAX_AUDIO_CHANNELS], size_t channels)
{
	bool any = false;
	for (size_t i = 0; i < count; i++) {
		const struct weight *w = &weights[i];
		float *const *planes = contribution(&p->nodes.array[w->node], mix);
		if (!planes)
			continue;
		any = true;
		for (size_t ch = 0; ch < channels; ch++)
			add_ramped(out[ch], planes[ch], w->g0[ch], w->g1[ch]);
	}
	return any;
}

static void render_composites(struct audio_program *p)
{
	const size_t channels = p->mixer->channels;
	for (size_t i = 0; i < p->used; i++) {
		struct node *n = &p->nodes.array[i];
		if (n->kind != NODE_RENDERED)
			continue;
		struct zoz_source_audio_state *st = zoz_source_audio_get(n->source, false);
		uint32_t mixers = ZOZ_DEFAULT_AUDIO_MIXERS;
		if (st) {
			pthread_mutex_lock(&st->control_mutex);
			mixers = st->mixers;
			pthread_mutex_unlock(&st->control_mutex);
		}
		if (!mixers)
			continue;

		struct zoz_source_audio_mix mix;
		memset(&mix, 0, sizeof(mix));
		for (size_t m = 0; m < MAX_AUDIO_MIXES; m++) {
			if (!(mixers & (1u << m)))
				continue;
			for (size_t ch = 0; ch < channels; ch++)
				n->rendered[m][ch] = mix.output[m].data[ch] = pool_plane(p);
		}
		uint64_t ts = p->ts;
		/* The pool may grow during the call (nested composites); the planes handed out stay valid. */
		zoz_source_t *source = n->source;
		if (source->info.audio_render(source->data, &ts, &mix, mixers, channels, p->mixer->rate))
			p->nodes.array[i].rendered_mixers = mixers;
	}
}

/* Scenes and transitions with meters attached measure what they play. */
static void meter_composites(struct audio_program *p)
{
	const size_t channels = p->mixer->channels;
	float *raw[MAX_AUDIO_CHANNELS] = {0};
	for (size_t i = 0; i < p->used; i++) {
		struct node *n = &p->nodes.array[i];
		if (n->kind != NODE_SCENE && n->kind != NODE_TRANSITION)
			continue;
		struct zoz_source_audio_state *st = zoz_source_audio_get(n->source, false);
		if (!st)
			continue;

		if (!raw[0]) {
			for (size_t ch = 0; ch < channels; ch++)
				raw[ch] = pool_plane(p);
		} else {
			for (size_t ch = 0; ch < channels; ch++)
				memset(raw[ch], 0, AUDIO_OUTPUT_FRAMES * sizeof(float));
		}
		compute_weights(p, i);
		n = &p->nodes.array[i];
		sum_weights(p, n->weights.array, n->weights.num, MAX_AUDIO_MIXES, raw, channels);

		pthread_mutex_lock(&st->control_mutex);
		const float volume = st->volume;
		pthread_mutex_unlock(&st->control_mutex);
		const float mul = zoz_source_audio_audible(st, p->now) ? volume : 0.0f;
		zoz_volmeter_process_source(st, raw, channels, AUDIO_OUTPUT_FRAMES, mul, p->mixer->rate);
	}
}

void audio_program_finish(struct audio_program *p, struct audio_mixer *m, struct audio_output_data *mixes)
{
	rendering = p;
	render_composites(p);

	for (size_t i = 0; i < p->roots.num; i++) {
		size_t root = p->roots.array[i];
		compute_weights(p, root);
		merge_weights(p, &p->final, root, 1.0f, 1.0f, MERGE_MAX);
	}
	for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
		float *out[MAX_AUDIO_CHANNELS] = {0};
		for (size_t ch = 0; ch < m->channels; ch++)
			out[ch] = (float *)mixes[mix].data[ch];
		sum_weights(p, p->final.array, p->final.num, mix, out, m->channels);
	}

	meter_composites(p);
	rendering = NULL;
	release_nodes(p);
}

bool zoz_audio_composite_render(zoz_source_t *composite, uint64_t *ts_out, struct zoz_source_audio_mix *audio_output,
				uint32_t mixers, size_t channels, size_t sample_rate)
{
	struct audio_program *p = rendering;
	if (!p || !composite || !audio_output || sample_rate != p->mixer->rate)
		return false;
	ptrdiff_t idx = find_node(p, composite);
	if (idx < 0)
		return false;
	if (channels > p->mixer->channels)
		channels = p->mixer->channels;

	compute_weights(p, (size_t)idx);
	const struct node *n = &p->nodes.array[idx];
	bool any = false;
	for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
		if (!(mixers & (1u << mix)))
			continue;
		float *out[MAX_AUDIO_CHANNELS] = {0};
		bool complete = true;
		for (size_t ch = 0; ch < channels; ch++) {
			out[ch] = audio_output->output[mix].data[ch];
			complete = complete && out[ch];
		}
		if (!complete)
			continue;
		for (size_t ch = 0; ch < channels; ch++)
			memset(out[ch], 0, AUDIO_OUTPUT_FRAMES * sizeof(float));
		any = sum_weights(p, n->weights.array, n->weights.num, mix, out, channels) || any;
	}
	if (ts_out)
		*ts_out = p->ts;
	return any;
}
