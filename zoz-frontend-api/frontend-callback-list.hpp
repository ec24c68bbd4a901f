#pragma once

/* Ordered list of (callback, private data) listeners for the main window's event, save and preload callbacks.
 * A pair is registered at most once; dispatch calls the newest listener first. Listeners may add or remove
 * listeners (themselves included) while being called: a listener removed during a dispatch is not called by it
 * afterwards, one added during a dispatch is not called by it, and no listener is called twice by one dispatch.
 * The list is not locked: it is changed and dispatched on one thread (the UI thread). */

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Callback> class frontend_callback_list {
public:
	/* Appends the pair unless an equal pair is registered; returns whether it was added. */
	bool add(Callback callback, void *private_data)
	{
		for (const entry &e : entries) {
			if (e.callback == callback && e.private_data == private_data)
				return false;
		}
		entries.push_back({callback, private_data, next_serial++});
		return true;
	}

	/* Removes the first equal pair; returns whether one was found. */
	bool remove(Callback callback, void *private_data)
	{
		for (auto it = entries.begin(); it != entries.end(); ++it) {
			if (it->callback == callback && it->private_data == private_data) {
				entries.erase(it);
				return true;
			}
		}
		return false;
	}

	/* Calls callback(args..., private_data) of every listener registered when the dispatch began, newest first. */
	template <typename... Args> void dispatch(Args... args)
	{
		/* Serials grow along the list, so "the next older listener still registered" is found by searching
		 * for the last serial below the one called last; positions alone would shift when a listener removes
		 * another one and so call someone twice or skip someone. */
		uint64_t cursor = next_serial;
		for (;;) {
			auto it = std::lower_bound(entries.begin(), entries.end(), cursor,
						   [](const entry &e, uint64_t s) { return e.serial < s; });
			if (it == entries.begin())
				break;
			--it;
			cursor = it->serial;
			const entry e = *it; /* the list may change during the call */
			e.callback(args..., e.private_data);
		}
	}

	size_t size() const { return entries.size(); }
	bool empty() const { return entries.empty(); }

private:
	struct entry {
		Callback callback;
		void *private_data;
		uint64_t serial;
	};

	std::vector<entry> entries;
	uint64_t next_serial = 0;
};
