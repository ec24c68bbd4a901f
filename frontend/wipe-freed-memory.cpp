/* Freed memory is overwritten before the C library takes it back, so that what a buffer held (a password, a token, a
 * reply of the service) is not left behind in the heap for a core dump or a memory read to find. The C library's own
 * free only links the block into its lists; a library's buffers (the HTTP and TLS layers' among them) are freed
 * without being cleared, and out of the program's reach before that.
 *
 * Linked into the studio's executable (and the test programs that check it): a definition of free and realloc there
 * comes before the C library's for every library of the process. Blocks larger than `wipedBlockLimit` are handed
 * over as they are: video frames and other large buffers are freed many times a second and carry no secret. */

/* A sanitizer brings an allocator of its own, which these definitions would bypass. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVIX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAVIX_OWN_ALLOCATOR 1
#endif
#endif

#ifndef TAVIX_OWN_ALLOCATOR

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <malloc.h>

/* The C library's own entry points, which it exports for wrappers like these. */
extern "C" {
void *__libc_malloc(size_t size);
void __libc_free(void *block);
void *__libc_realloc(void *block, size_t size);
}

namespace {

/* The largest block that is cleared: above the buffers of the network and TLS layers (16 kB records and chunks) and
 * every reply of the service, below a video frame. */
constexpr size_t wipedBlockLimit = 256 * 1024;

void clearBytes(void *data, size_t size)
{
	/* The stores must stay although the block is about to be freed. */
	std::memset(data, 0, size);
	__asm__ __volatile__("" : : "r"(data) : "memory");
}

} // namespace

extern "C" {

void free(void *block)
{
	if (block) {
		const size_t size = malloc_usable_size(block);
		if (size <= wipedBlockLimit)
			clearBytes(block, size);
	}
	__libc_free(block);
}

void *realloc(void *block, size_t size)
{
	if (!block)
		return __libc_malloc(size);
	if (size == 0) {
		free(block);
		return nullptr;
	}
	const size_t have = malloc_usable_size(block);
	if (have > wipedBlockLimit)
		return __libc_realloc(block, size);
	if (size <= have) {
		/* A block that shrinks stays where it is; the tail the C library splits off is freed by it. */
		clearBytes(static_cast<char *>(block) + size, have - size);
		return __libc_realloc(block, size);
	}
	/* A block that grows may be moved, and the C library would free the old one itself: the move is made here. */
	void *moved = __libc_malloc(size);
	if (!moved)
		return nullptr;
	std::memcpy(moved, block, have);
	free(block);
	return moved;
}

void *reallocarray(void *block, size_t count, size_t size)
{
	size_t bytes = 0;
	if (__builtin_mul_overflow(count, size, &bytes)) {
		errno = ENOMEM;
		return nullptr;
	}
	return realloc(block, bytes);
}

} // extern "C"

#endif
