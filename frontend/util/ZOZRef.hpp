#pragma once

#include <zoz.h>
#include <zoz-output.h>
#include <zoz-scene.h>

#include <QMetaType>

#include <utility>

/* A reference-holding handle of an engine object: copying takes a new reference, destruction releases it. */
template <typename T, T *(*AddRef)(T *), void (*Release)(T *)> class ZOZRef {
public:
	ZOZRef() = default;
	ZOZRef(std::nullptr_t) {}
	/* Takes a new reference of `object` (borrowed). */
	ZOZRef(T *object) : ptr(object ? AddRef(object) : nullptr) {}
	ZOZRef(const ZOZRef &other) : ZOZRef(other.ptr) {}
	ZOZRef(ZOZRef &&other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
	~ZOZRef() { reset(); }

	ZOZRef &operator=(const ZOZRef &other)
	{
		if (this != &other) {
			T *next = other.ptr ? AddRef(other.ptr) : nullptr;
			reset();
			ptr = next;
		}
		return *this;
	}
	ZOZRef &operator=(ZOZRef &&other) noexcept
	{
		if (this != &other) {
			reset();
			ptr = std::exchange(other.ptr, nullptr);
		}
		return *this;
	}
	ZOZRef &operator=(T *object) { return *this = ZOZRef(object); }

	/* Adopts a reference the caller already holds (no new reference is taken). */
	static ZOZRef Adopt(T *object)
	{
		ZOZRef ref;
		ref.ptr = object;
		return ref;
	}

	void reset()
	{
		if (ptr)
			Release(ptr);
		ptr = nullptr;
	}
	/* Hands the reference to the caller, who releases it. */
	T *release() { return std::exchange(ptr, nullptr); }
	T *Get() const { return ptr; }
	operator T *() const { return ptr; }
	explicit operator bool() const { return ptr != nullptr; }
	bool operator==(const ZOZRef &other) const { return ptr == other.ptr; }
	bool operator==(const T *other) const { return ptr == other; }

private:
	T *ptr = nullptr;
};

namespace zoz_ref_detail {
inline zoz_sceneitem_t *SceneItemAddRef(zoz_sceneitem_t *item)
{
	zoz_sceneitem_addref(item);
	return item;
}
inline zoz_weak_source_t *WeakSourceAddRef(zoz_weak_source_t *weak)
{
	zoz_weak_source_addref(weak);
	return weak;
}
inline zoz_weak_output_t *WeakOutputAddRef(zoz_weak_output_t *weak)
{
	zoz_weak_output_addref(weak);
	return weak;
}
inline zoz_data_t *DataAddRef(zoz_data_t *data)
{
	zoz_data_addref(data);
	return data;
}
inline zoz_data_array_t *DataArrayAddRef(zoz_data_array_t *array)
{
	zoz_data_array_addref(array);
	return array;
}
} // namespace zoz_ref_detail

using ZOZSource = ZOZRef<zoz_source_t, zoz_source_get_ref, zoz_source_release>;
using ZOZScene = ZOZRef<zoz_scene_t, zoz_scene_get_ref, zoz_scene_release>;
using ZOZSceneItem = ZOZRef<zoz_sceneitem_t, zoz_ref_detail::SceneItemAddRef, zoz_sceneitem_release>;
using ZOZWeakSource = ZOZRef<zoz_weak_source_t, zoz_ref_detail::WeakSourceAddRef, zoz_weak_source_release>;
using ZOZOutput = ZOZRef<zoz_output_t, zoz_output_get_ref, zoz_output_release>;
using ZOZWeakOutput = ZOZRef<zoz_weak_output_t, zoz_ref_detail::WeakOutputAddRef, zoz_weak_output_release>;
using ZOZData = ZOZRef<zoz_data_t, zoz_ref_detail::DataAddRef, zoz_data_release>;
using ZOZDataArray = ZOZRef<zoz_data_array_t, zoz_ref_detail::DataArrayAddRef, zoz_data_array_release>;

/* A source handle that adopts an engine result already carrying a reference (e.g. zoz_get_source_by_name). */
inline ZOZSource ZOZSourceAdopt(zoz_source_t *source)
{
	return ZOZSource::Adopt(source);
}

/* The source of a weak reference, or none when it is gone (new reference). */
inline ZOZSource ZOZGetStrongRef(zoz_weak_source_t *weak)
{
	return weak ? ZOZSource::Adopt(zoz_weak_source_get_source(weak)) : ZOZSource();
}

/* A weak reference of `source` (new weak reference). */
inline ZOZWeakSource ZOZGetWeakRef(zoz_source_t *source)
{
	return source ? ZOZWeakSource::Adopt(zoz_source_get_weak_source(source)) : ZOZWeakSource();
}

/* The output of a weak reference, or none when it is gone (new reference). */
inline ZOZOutput ZOZGetStrongRef(zoz_weak_output_t *weak)
{
	return weak ? ZOZOutput::Adopt(zoz_weak_output_get_output(weak)) : ZOZOutput();
}

/* A weak reference of `output` (new weak reference). */
inline ZOZWeakOutput ZOZGetWeakRef(zoz_output_t *output)
{
	return output ? ZOZWeakOutput::Adopt(zoz_output_get_weak_output(output)) : ZOZWeakOutput();
}

Q_DECLARE_OPAQUE_POINTER(zoz_sceneitem_t *)
Q_DECLARE_METATYPE(ZOZSource)
Q_DECLARE_METATYPE(ZOZScene)
Q_DECLARE_METATYPE(ZOZSceneItem)
