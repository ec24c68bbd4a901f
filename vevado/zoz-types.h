/*
 * Declares the engine's structs without defining them and gives each a `_t` alias, so other
 * headers can pass pointers to them without including one another; code that sees only these
 * declarations cannot dereference, copy or take the size of one.
 */
#pragma once

/* Opaque handles of every engine object kind; layouts are private to the engine. */

struct zoz_display;
struct zoz_view;
struct zoz_source;
struct zoz_scene;
struct zoz_scene_item;
struct zoz_output;
struct zoz_encoder;
struct zoz_service;
struct zoz_module;
struct zoz_fader;
struct zoz_volmeter;
struct zoz_canvas;

/* Distinct types from their counterparts above, so the compiler diagnoses a weak pointer passed
   where a plain one is expected. */
struct zoz_weak_object;
struct zoz_weak_source;
struct zoz_weak_output;
struct zoz_weak_encoder;
struct zoz_weak_service;

/* This typedef also declares the struct, which has no forward declaration above; zoz_object_t
   aliases the same type. */
typedef struct zoz_context_data zoz_context_data_t;
typedef struct zoz_display zoz_display_t;
typedef struct zoz_view zoz_view_t;
typedef struct zoz_source zoz_source_t;
typedef struct zoz_scene zoz_scene_t;
/* The alias drops the underscore between "scene" and "item" that the struct tag has. */
typedef struct zoz_scene_item zoz_sceneitem_t;
typedef struct zoz_output zoz_output_t;
typedef struct zoz_encoder zoz_encoder_t;
typedef struct zoz_service zoz_service_t;
typedef struct zoz_module zoz_module_t;
typedef struct zoz_fader zoz_fader_t;
typedef struct zoz_volmeter zoz_volmeter_t;
typedef struct zoz_canvas zoz_canvas_t;

typedef struct zoz_weak_object zoz_weak_object_t;
typedef struct zoz_weak_source zoz_weak_source_t;
typedef struct zoz_weak_output zoz_weak_output_t;
typedef struct zoz_weak_encoder zoz_weak_encoder_t;
typedef struct zoz_weak_service zoz_weak_service_t;

/* Any source, output, encoder or service, seen through its common base. */
typedef struct zoz_context_data zoz_object_t;
