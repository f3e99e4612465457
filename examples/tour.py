"""A short tour of what quillmere can do so far."""
import quillmere as q

print(f"quillmere {q.version()} ({q._binding_profile})")
