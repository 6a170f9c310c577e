!Put Keywords Here, check Charge and Multiplicity.
#

 water.gzmat

0  1
O           0.00000         0.00000         0.00000
H           0.95730         0.00000         0.00000
H          -0.23985         0.00000         0.92684

