"""A first look at quorvel."""
import quorvel

print(quorvel.hello())
