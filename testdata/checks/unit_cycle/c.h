// c needs a: the circle
